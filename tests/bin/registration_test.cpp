// The executable's registered list, compiled in without its entry.
#define VESK_GEMM_E2E_NO_ENTRY
#include "src/bin/vesk-gemm-e2e.cpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using vesk::RegisteredTest;
using vesk::TestDescriptor;

std::vector<std::string> source_lines(const std::string& path) {
  std::ifstream source(std::string(VESK_SOURCE_DIR) + "/" + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(source, line);) lines.push_back(line);
  return lines;
}

TEST(Registration, ListsExactlyTheBijectionTest) {
  ASSERT_EQ(registered_tests.size(), 1u);
  const TestDescriptor& desc = registered_tests[0]->desc;
  EXPECT_EQ(desc.name, "tests::amp_block_layouts_are_bijections");
  EXPECT_FALSE(desc.ignore);
  EXPECT_EQ(desc.ignore_message, std::nullopt);
  EXPECT_EQ(desc.source_path, "src/bin/vesk-gemm-e2e.cpp");
  EXPECT_EQ(desc.expected_failure, vesk::ExpectedFailure::not_expected());
  EXPECT_FALSE(desc.expects_compile_failure);
  EXPECT_FALSE(desc.compile_only);
  EXPECT_EQ(desc.test_kind, vesk::TestKind::Unknown);
  EXPECT_EQ(desc.name_alignment, vesk::NameAlignment::Unpadded);
}

// The span must name the function where it is defined, not where it is declared or called.
TEST(Registration, SourceSpanCoversTheNameAtItsDefinition) {
  const TestDescriptor& desc = registered_tests[0]->desc;
  const std::vector<std::string> lines = source_lines(desc.source_path);
  const std::string name = "amp_block_layouts_are_bijections";
  ASSERT_GE(desc.start_line, 1u);
  ASSERT_LE(desc.start_line, lines.size());
  EXPECT_EQ(desc.end_line, desc.start_line);
  EXPECT_EQ(desc.end_col, desc.start_col + name.size());
  const std::string& line = lines[desc.start_line - 1];
  ASSERT_GE(desc.start_col, 1u);
  EXPECT_EQ(line.substr(desc.start_col - 1, name.size()), name) << line;
  EXPECT_EQ(line, "void " + name + "() {");
}

TEST(Registration, TheWrapperRunsTheTestAndReportsSuccess) {
  const auto* function = std::get_if<vesk::TestFunction>(&registered_tests[0]->body);
  ASSERT_NE(function, nullptr) << "the body must be a plain test function";
  EXPECT_TRUE((*function)().is_success());
}

TEST(Registration, ANonZeroTerminationStatusIsAFailureText) {
  EXPECT_TRUE(vesk::termination_outcome(0).is_success());
  const struct {
    std::int32_t status;
    const char* text;
  } cases[] = {
      {1,
       "the test returned a termination value with a non-zero status code (1) which indicates a "
       "failure"},
      {-2147483647 - 1,
       "the test returned a termination value with a non-zero status code (-2147483648) which "
       "indicates a failure"},
      {101,
       "the test returned a termination value with a non-zero status code (101) which indicates "
       "a failure"},
  };
  for (const auto& [status, text] : cases) {
    EXPECT_EQ(vesk::termination_outcome(status).failure, std::optional<std::string>(text))
        << status;
  }
}

}  // namespace
