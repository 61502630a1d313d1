// Tests registered with VESK_TEST and VESK_BENCH, run through the ready entry: names from nested
// and anonymous namespaces, spans read back from the fixture's own source, every attribute, and
// a duplicate name refused.
#include <sstream>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace registered_fixture {
namespace {

using namespace vesk;
using namespace vesk::test_support;

const std::string registered_source = "tests/fixtures/fixture_registered.cpp";

struct Listed {
  std::string name;              ///< Qualified name.
  std::string macro;             ///< "VESK_TEST(" or "VESK_BENCH(".
  std::string ignore_message{};  ///< Empty when there is none.
  bool ignore = false;
};

/// The discovered line of `test`, its span found where its macro names it in the source.
std::string discovered_line(const Listed& test, const std::vector<std::string>& source) {
  const std::string short_name = test.name.substr(test.name.rfind(':') + 1);
  for (std::size_t number = 0; number < source.size(); ++number) {
    const std::size_t at = source[number].find(test.macro + short_name);
    if (at == std::string::npos) continue;
    const std::size_t column = at + test.macro.size() + 1;
    std::ostringstream line;
    line << "{ \"type\": \"" << (test.macro == "VESK_BENCH(" ? "benchmark" : "test")
         << "\", \"event\": \"discovered\", \"name\": \"" << test.name
         << "\", \"ignore\": " << (test.ignore ? "true" : "false") << ", \"ignore_message\": \""
         << test.ignore_message << "\", \"source_path\": \"" << registered_source
         << "\", \"start_line\": " << number + 1 << ", \"start_col\": " << column
         << ", \"end_line\": " << number + 1 << ", \"end_col\": " << column + short_name.size()
         << " }\n";
    return line.str();
  }
  VESK_EXPECT(false, test.name + " not found in " + registered_source);
  return {};
}

// The listing is sorted by name; each span covers the name where the macro stands.
VESK_TEST(lists_qualified_names_with_their_spans_in_name_order) {
  const std::vector<Listed> tests = {
      {"at_global_scope", "VESK_TEST("},
      {"outer::expects_failure", "VESK_TEST("},
      {"outer::expects_failure_with_text", "VESK_TEST("},
      {"outer::expects_other_text", "VESK_TEST("},
      {"outer::ignored_plain", "VESK_TEST(", "", true},
      {"outer::ignored_with_reason", "VESK_TEST(", "needs a server", true},
      {"outer::in_anonymous", "VESK_TEST("},
      {"outer::inner::nested", "VESK_TEST("},
      {"outer::integration_kind", "VESK_TEST("},
      {"outer::passes", "VESK_TEST("},
      {"outer::prints", "VESK_TEST("},
      {"outer::sums", "VESK_BENCH("},
  };
  const std::vector<std::string> source =
      split_lines(read_file(VESK_SOURCE_DIR "/" + registered_source));
  std::string expected = "{ \"type\": \"suite\", \"event\": \"discovery\" }\n";
  for (const Listed& test : tests) expected += discovered_line(test, source);
  expected +=
      "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 11, \"benchmarks\": 1, "
      "\"total\": 12, \"ignored\": 2 }\n";

  const ProcessResult listed =
      run_runner(fixture_program("fixture_registered"),
                 {"-Z", "unstable-options", "--list", "--format", "json"}, unstable_environment());
  vesk::expect_eq(listed.exit_status, 0, listed.describe_end() + listed.err);
  vesk::expect_eq(listed.out, expected);
}

// Attributes at work: ignored with and without a reason, expected failures with and without a
// text, the kind in the JUnit class names; the program name is the root word of a name without
// "::". The one failure is an expected text that is missing.
VESK_TEST(runs_with_every_attribute_in_pretty_and_junit) {
  const struct {
    std::vector<std::string> args;
    std::string expected_file;
  } cases[] = {
      {{"--test-threads", "1"}, "registered_pretty.txt"},
      {{"--test-threads", "1", "-Z", "unstable-options", "--format", "junit"},
       "registered_junit.txt"},
  };
  for (const auto& c : cases) {
    auto note = vesk::context(c.expected_file);
    const ProcessResult ran =
        run_runner(fixture_program("fixture_registered"), c.args, unstable_environment());
    vesk::expect_eq(ran.exit_status, 101, ran.describe_end() + ran.err);
    expect_golden(normalise_junit_times(normalise(ran.out)),
                  e2e_golden(c.expected_file).at(registered_source));
    vesk::expect_eq(ran.err, "");
  }
}

VESK_TEST(a_duplicate_name_is_refused_naming_both_places) {
  const ProcessResult ran = run_runner(fixture_program("fixture_registered_duplicate"), {"--list"});
  vesk::expect_eq(ran.exit_status, 101, ran.describe_end());
  vesk::expect_eq(ran.out, "");
  vesk::expect_eq(ran.err,
                  "error: test name `twice::same_name` is registered twice: at "
                  "tests/fixtures/fixture_registered_duplicate.cpp:6 and at "
                  "tests/fixtures/fixture_registered_duplicate.cpp:12\n");
}

}  // namespace
}  // namespace registered_fixture
