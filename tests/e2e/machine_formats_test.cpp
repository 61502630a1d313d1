// The self-test executable's JSON stream and JUnit document, compared whole and checked by the
// outside tools that consume them (jq for every JSON line, xmllint against the JUnit schema).
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace machine_formats {
namespace {

using namespace vesk;
using namespace vesk::test_support;

// Runs the self-test executable with JSON or JUnit output and checks the text against golden files
// or a literal, and in most tests also with a validator for the format. Arguments pass through one
// helper that puts the unstable-options switch in front, and each run pairs them with the unstable
// environment. The listing test also searches the program's source for the test function, so its
// expected position follows edits to that source.
std::vector<std::string> unstable_args(std::vector<std::string> more) {
  more.insert(more.begin(), {"-Z", "unstable-options"});
  return more;
}

VESK_TEST(json_passing_run_writes_four_lines) {
  const ProcessResult result =
      run_runner(gemm_program(), unstable_args({"--format", "json"}), unstable_environment());
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  vesk::expect_eq(result.err, "");
  expect_golden(normalise(result.out), e2e_golden("gemm_json.txt"));
  // Validated on the raw output, so the check sees what the program wrote and not the normalised
  // text.
  expect_every_line_is_json(result.out);
}

// The largest seed must come out exactly, which jq's doubles could not show.
VESK_TEST(json_shuffled_timed_run_carries_seed_and_times) {
  const ProcessResult result = run_runner(
      gemm_program(),
      unstable_args({"--format=json", "--report-time", "--shuffle-seed", "18446744073709551615"}),
      unstable_environment());
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  // Comparing text catches a seed that is off in its last digit: a double would turn
  // 18446744073709551615 into 18446744073709551616.
  expect_golden(normalise(result.out), e2e_golden("gemm_json_shuffled_timed.txt"));
  expect_every_line_is_json(result.out);
}

struct NameSpan {
  std::string source_path;
  std::size_t line = 0;
  std::size_t column = 0;
};

// Where the test function's name stands in its definition, found in the source itself.
NameSpan find_definition_name(const std::string& source_path) {
  // The name is 32 characters long, and the listing test adds that number to find the end column;
  // change both together.
  const std::string name = "amp_block_layouts_are_bijections";
  const std::vector<std::string> lines =
      split_lines(read_file(std::string(VESK_SOURCE_DIR "/") + source_path));
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& text = lines[index];
    const std::size_t at = text.find(name + "()");
    // All three conditions are needed to pass over calls and other mentions of the name. A
    // definition that is indented, or has its brace on the next line, is not found. For "void
    // amp_block_layouts_are_bijections() {" the offset is 5, so the column is 6.
    if (at != std::string::npos && text.ends_with("{") && text.starts_with("void ")) {
      return {source_path, index + 1, at + 1};
    }
  }
  return {source_path, 0, 0};
}

VESK_TEST(json_listing_points_at_the_test_functions_name) {
  const ProcessResult result = run_runner(
      gemm_program(), unstable_args({"--list", "--format", "json"}), unstable_environment());
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  expect_every_line_is_json(result.out);

  const NameSpan span = find_definition_name("src/bin/vesk-gemm-e2e.cpp");
  vesk::check_ne(span.line, 0U, "no definition of the test function found");
  const std::string line = std::to_string(span.line);
  // The keys are part of the replaced text because start and end share the <LINE> placeholder. The
  // end column lies just past the name: a start of 6 gives 38.
  expect_golden(
      result.out,
      e2e_golden("gemm_list_json.txt")
          .with("<SOURCE_PATH>", span.source_path)
          .with("\"start_line\": <LINE>", "\"start_line\": " + line)
          .with("\"end_line\": <LINE>", "\"end_line\": " + line)
          .with("\"start_col\": <START_COL>", "\"start_col\": " + std::to_string(span.column))
          .with("\"end_col\": <END_COL>", "\"end_col\": " + std::to_string(span.column + 32)));
}

VESK_TEST(junit_passing_run_writes_the_exact_document) {
  const ProcessResult result =
      run_runner(gemm_program(), unstable_args({"--format", "junit"}), unstable_environment());
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  vesk::expect_eq(result.err, "");
  // Compared without normalising, so this document may hold nothing that varies between runs.
  expect_golden(result.out, e2e_golden("gemm_junit.txt"));
}

VESK_TEST(junit_documents_match_the_schema) {
  if (!prerequisite_present(junit_schema())) vesk::skip(junit_schema() + " is absent");
  // The first element spells out its type because the bare braces after it give the loop nothing
  // to deduce one from. "nothing" is a filter that matches no test, so an empty suite is validated
  // too.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--report-time"}, {"--show-output"}, {"nothing"}}) {
    std::vector<std::string> args = unstable_args({"--format", "junit"});
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult result = run_runner(gemm_program(), args, unstable_environment());
    vesk::expect_eq(result.exit_status, 0, result.describe_end());
    expect_valid_junit(result.out);
  }
}

VESK_TEST(junit_run_with_nothing_selected_still_closes_the_document) {
  const ProcessResult result = run_runner(
      gemm_program(), unstable_args({"--format", "junit", "nothing"}), unstable_environment());
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  vesk::expect_eq(
      result.out,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
      "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"0\" skipped=\"0\" >"
      "<system-out/><system-err/></testsuite></testsuites>\n");
}

}  // namespace
}  // namespace machine_formats
