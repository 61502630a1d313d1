// The executable's registered list, compiled in without its entry.
#define VESK_GEMM_E2E_NO_ENTRY
#include "src/bin/vesk-gemm-e2e.cpp"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vesk/test.hpp>

// No `using namespace vesk`: the executable's own `registered_tests` would meet vesk's.
namespace registration {
namespace {

using vesk::RegisteredTest;
using vesk::TestDescriptor;

std::vector<std::string> source_lines(const std::string& path) {
  // A source that cannot be opened yields no lines; the upper bound check on start_line then fails
  // instead of an empty vector being indexed.
  std::ifstream source(std::string(VESK_SOURCE_DIR) + "/" + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(source, line);) lines.push_back(line);
  return lines;
}

VESK_TEST(lists_exactly_the_bijection_test) {
  // check_eq raises on a mismatch, so entry 0 is read only when the list has exactly one.
  vesk::check_eq(registered_tests.size(), 1u);
  const TestDescriptor& desc = registered_tests[0]->desc;
  vesk::expect_eq(desc.name, "tests::amp_block_layouts_are_bijections");
  VESK_EXPECT(!desc.ignore);
  vesk::expect_eq(desc.ignore_message, std::nullopt);
  vesk::expect_eq(desc.source_path, "src/bin/vesk-gemm-e2e.cpp");
  vesk::expect_eq(desc.expected_failure, vesk::ExpectedFailure::not_expected());
  VESK_EXPECT(!desc.expects_compile_failure);
  VESK_EXPECT(!desc.compile_only);
  vesk::expect_eq(desc.test_kind, vesk::TestKind::Unknown);
  vesk::expect_eq(desc.name_alignment, vesk::NameAlignment::Unpadded);
}

// The span must name the function where it is defined, not where it is declared or called.
VESK_TEST(source_span_covers_the_name_at_its_definition) {
  const TestDescriptor& desc = registered_tests[0]->desc;
  const std::vector<std::string> lines = source_lines(desc.source_path);
  const std::string name = "amp_block_layouts_are_bijections";
  // Source lines count from 1 and the vector from 0, so both bounds must hold before
  // lines[start_line - 1] is read.
  vesk::check_ge(desc.start_line, 1u);
  vesk::check_le(desc.start_line, lines.size());
  vesk::expect_eq(desc.end_line, desc.start_line);
  // end_col is exclusive. The name has 32 characters and follows "void ", so with 1-based columns
  // it starts at 6 and ends at 38.
  vesk::expect_eq(desc.end_col, desc.start_col + name.size());
  const std::string& line = lines[desc.start_line - 1];
  vesk::check_ge(desc.start_col, 1u);
  vesk::expect_eq(line.substr(desc.start_col - 1, name.size()), name, line);
  // Matching the whole line rules out a declaration, which would end in a semicolon, and a call,
  // which would not start with void.
  vesk::expect_eq(line, "void " + name + "() {");
}

VESK_TEST(the_wrapper_runs_the_test_and_reports_success) {
  // get_if gives null when the body holds another alternative, so the pointer is checked before it
  // is called.
  const auto* function = std::get_if<vesk::TestFunction>(&registered_tests[0]->body);
  vesk::check_ne(function, nullptr, "the body must be a plain test function");
  VESK_EXPECT((*function)().is_success());
}

VESK_TEST(a_non_zero_termination_status_is_a_failure_text) {
  VESK_EXPECT(vesk::termination_outcome(0).is_success());
  // The lowest 32-bit value is written as a subtraction because 2147483648 alone does not fit in a
  // 32-bit int.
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
    // The whole optional is compared, so an outcome that carries no text for a non-zero status
    // fails here as well.
    vesk::expect_eq(vesk::termination_outcome(status).failure, std::optional<std::string>(text),
                    std::to_string(status));
  }
}

}  // namespace
}  // namespace registration
