// The self-test executable's JSON stream and JUnit document, compared whole and checked by the
// outside tools that consume them (jq for every JSON line, xmllint against the JUnit schema).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace vesk::test_support {
namespace {

std::vector<std::string> unstable_args(std::vector<std::string> more) {
  more.insert(more.begin(), {"-Z", "unstable-options"});
  return more;
}

TEST(GemmJson, PassingRunWritesFourLines) {
  const ProcessResult result =
      run_runner(gemm_program(), unstable_args({"--format", "json"}), unstable_environment());
  EXPECT_EQ(result.exit_status, 0) << result.describe_end();
  EXPECT_EQ(result.err, "");
  EXPECT_GOLDEN(normalise(result.out), e2e_golden("gemm_json.txt"));
  expect_every_line_is_json(result.out);
}

// The largest seed must come out exactly, which jq's doubles could not show.
TEST(GemmJson, ShuffledTimedRunCarriesSeedAndTimes) {
  const ProcessResult result = run_runner(
      gemm_program(),
      unstable_args({"--format=json", "--report-time", "--shuffle-seed", "18446744073709551615"}),
      unstable_environment());
  EXPECT_EQ(result.exit_status, 0) << result.describe_end();
  EXPECT_GOLDEN(normalise(result.out), e2e_golden("gemm_json_shuffled_timed.txt"));
  expect_every_line_is_json(result.out);
}

struct NameSpan {
  std::string source_path;
  std::size_t line = 0;
  std::size_t column = 0;
};

// Where the test function's name stands in its definition, found in the source itself.
NameSpan find_definition_name(const std::string& source_path) {
  const std::string name = "amp_block_layouts_are_bijections";
  const std::vector<std::string> lines =
      split_lines(read_file(std::string(VESK_SOURCE_DIR "/") + source_path));
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& text = lines[index];
    const std::size_t at = text.find(name + "()");
    if (at != std::string::npos && text.ends_with("{") && text.starts_with("void ")) {
      return {source_path, index + 1, at + 1};
    }
  }
  return {source_path, 0, 0};
}

TEST(GemmJson, ListingPointsAtTheTestFunctionsName) {
  const ProcessResult result = run_runner(
      gemm_program(), unstable_args({"--list", "--format", "json"}), unstable_environment());
  EXPECT_EQ(result.exit_status, 0) << result.describe_end();
  expect_every_line_is_json(result.out);

  const NameSpan span = find_definition_name("src/bin/vesk-gemm-e2e.cpp");
  ASSERT_NE(span.line, 0u) << "no definition of the test function found";
  const std::string line = std::to_string(span.line);
  EXPECT_GOLDEN(
      result.out,
      e2e_golden("gemm_list_json.txt")
          .with("<SOURCE_PATH>", span.source_path)
          .with("\"start_line\": <LINE>", "\"start_line\": " + line)
          .with("\"end_line\": <LINE>", "\"end_line\": " + line)
          .with("\"start_col\": <START_COL>", "\"start_col\": " + std::to_string(span.column))
          .with("\"end_col\": <END_COL>", "\"end_col\": " + std::to_string(span.column + 32)));
}

TEST(GemmJunit, PassingRunWritesTheExactDocument) {
  const ProcessResult result =
      run_runner(gemm_program(), unstable_args({"--format", "junit"}), unstable_environment());
  EXPECT_EQ(result.exit_status, 0) << result.describe_end();
  EXPECT_EQ(result.err, "");
  EXPECT_GOLDEN(result.out, e2e_golden("gemm_junit.txt"));
}

TEST(GemmJunit, DocumentsMatchTheSchema) {
  if (!prerequisite_present(junit_schema())) GTEST_SKIP() << junit_schema() << " is absent";
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--report-time"}, {"--show-output"}, {"nothing"}}) {
    std::vector<std::string> args = unstable_args({"--format", "junit"});
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult result = run_runner(gemm_program(), args, unstable_environment());
    EXPECT_EQ(result.exit_status, 0) << result.describe_end();
    expect_valid_junit(result.out);
  }
}

TEST(GemmJunit, RunWithNothingSelectedStillClosesTheDocument) {
  const ProcessResult result = run_runner(
      gemm_program(), unstable_args({"--format", "junit", "nothing"}), unstable_environment());
  EXPECT_EQ(result.exit_status, 0) << result.describe_end();
  EXPECT_EQ(result.out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
            "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"0\" skipped=\"0\" >"
            "<system-out/><system-err/></testsuite></testsuites>\n");
}

}  // namespace
}  // namespace vesk::test_support
