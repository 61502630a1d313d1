// The authoring macros end to end: fixtures (set-up, body, tear-down and their failures), a test
// per case and per type, names as text, each fixture's run in every report format; names that
// filters, --exact and the listing take whole; spans of the names; equal labels refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace vesk::test_support {
namespace {

struct Format {
  std::string name;
  std::vector<std::string> args;
};

const std::vector<Format> formats = {
    {"pretty", {}},
    {"terse", {"-q"}},
    {"json", {"-Z", "unstable-options", "--format", "json"}},
    {"junit", {"-Z", "unstable-options", "--format", "junit"}},
};

struct Fixture {
  std::string label;    ///< The golden files' prefix.
  std::string program;  ///< The fixture's target.
  int exit_status = 0;

  friend void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.program; }
};

class AuthoredRuns : public testing::TestWithParam<Fixture> {};

// One thread, so that the order of the results is the order of the names.
TEST_P(AuthoredRuns, EveryFormatReportsEveryTest) {
  const Fixture& fixture = GetParam();
  const std::string source = "tests/fixtures/" + fixture.program + ".cpp";
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    std::vector<std::string> args = {"--test-threads", "1"};
    args.insert(args.end(), format.args.begin(), format.args.end());
    const ProcessResult ran =
        run_runner(fixture_program(fixture.program), args, unstable_environment());
    EXPECT_EQ(ran.exit_status, fixture.exit_status) << ran.describe_end() << ran.err;
    EXPECT_EQ(ran.err, "");
    EXPECT_GOLDEN(normalise(ran.out),
                  e2e_golden("authored_" + fixture.label + "_" + format.name + ".txt").at(source));
    if (format.name == "json") expect_every_line_is_json(ran.out);
    if (format.name == "junit") expect_valid_junit(ran.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AuthoredRuns,
                         testing::Values(Fixture{"fixtures", "fixture_test_f", 101},
                                         Fixture{"cases_types", "fixture_test_each_types", 101},
                                         Fixture{"named", "fixture_test_named", 0}),
                         CaseLabel());

// Each name selects its test alone with --exact, and the listing shows it whole.
TEST(AuthoredNames, ExactSelectsEachNameAlone) {
  const std::vector<std::string> names = {
      "at global scope",
      "named::reads an empty file",
      "named::keeps <angle> & \"quotes\"",
      "named::in an anonymous namespace",
      "named::Scratch::starts_empty",
      "named::labels::with spaces",
      "named::labels::a<b>",
      "named::sized<int>",
      "named::sized<unsigned long long>",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const ProcessResult listed =
        run_runner(fixture_program("fixture_test_named"), {"--list", "--exact", "--", name});
    EXPECT_EQ(listed.exit_status, 0) << listed.describe_end() << listed.err;
    EXPECT_EQ(listed.out, name + ": test\n\n1 test, 0 benchmarks\n");
    const ProcessResult ran =
        run_runner(fixture_program("fixture_test_named"), {"-q", "--exact", "--", name});
    EXPECT_EQ(ran.exit_status, 0) << ran.describe_end() << ran.err;
    EXPECT_NE(ran.out.find("1 passed; 0 failed; 0 ignored; 0 measured; 10 filtered out"),
              std::string::npos)
        << ran.out;
  }
}

// A substring filter takes every member of a family, or one by its label or type.
TEST(AuthoredNames, FiltersTakeFamiliesAndMembers) {
  const struct {
    std::vector<std::string> filters;
    std::string listing;
  } cases[] = {
      {{"sized<"}, "named::sized<int>: test\nnamed::sized<unsigned long long>: test\n"},
      {{"<unsigned"}, "named::sized<unsigned long long>: test\n"},
      {{"labels::"}, "named::labels::a<b>: test\nnamed::labels::with spaces: test\n"},
      {{"with spaces", "Scratch"},
       "named::Scratch::starts_empty: test\nnamed::labels::with spaces: test\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filters.front());
    std::vector<std::string> args = {"--list", "--format", "terse"};
    args.insert(args.end(), c.filters.begin(), c.filters.end());
    const ProcessResult listed = run_runner(fixture_program("fixture_test_named"), args);
    EXPECT_EQ(listed.exit_status, 0) << listed.describe_end() << listed.err;
    EXPECT_EQ(listed.out, c.listing);
  }
}

// The span of a test covers its name where the macro writes it: the identifier, or the literal.
TEST(AuthoredNames, SpansCoverTheNameAsWritten) {
  const struct {
    std::string json_name;  ///< As the JSON listing escapes it.
    std::string written;
  } cases[] = {
      {R"(named::reads an empty file)", R"("reads an empty file")"},
      {R"(named::keeps <angle> & \"quotes\")", R"("keeps <angle> & \"quotes\"")"},
      {R"(named::Scratch::starts_empty)", "starts_empty"},
      {R"(named::labels::with spaces)", "labels"},
      {R"(named::sized<int>)", "sized"},
  };
  const std::string source_path = "tests/fixtures/fixture_test_named.cpp";
  const std::vector<std::string> source = split_lines(read_file(VESK_SOURCE_DIR "/" + source_path));
  const ProcessResult listed =
      run_runner(fixture_program("fixture_test_named"),
                 {"-Z", "unstable-options", "--list", "--format", "json"}, unstable_environment());
  ASSERT_EQ(listed.exit_status, 0) << listed.describe_end() << listed.err;
  const std::regex span("\"source_path\": \"" + source_path +
                        "\", \"start_line\": (\\d+), \"start_col\": (\\d+), \"end_line\": (\\d+), "
                        "\"end_col\": (\\d+) \\}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json_name);
    const std::vector<std::string> lines = split_lines(listed.out);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& text) {
      return text.find("\"name\": \"" + c.json_name + "\",") != std::string::npos;
    });
    ASSERT_NE(line, lines.end()) << listed.out;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(*line, found, span)) << *line;
    const std::size_t number = std::stoul(found[1]);
    const std::size_t start = std::stoul(found[2]);
    EXPECT_EQ(found[3], found[1]);
    ASSERT_TRUE(number >= 1 && number <= source.size() && start >= 1) << *line;
    EXPECT_EQ(source[number - 1].substr(start - 1, std::stoul(found[4]) - start), c.written);
  }
}

TEST(AuthoredNames, EqualLabelsAreRefusedLikeEqualNames) {
  const ProcessResult ran = run_runner(fixture_program("fixture_each_duplicate"), {"--list"});
  EXPECT_EQ(ran.exit_status, 101) << ran.describe_end();
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err,
            "error: test name `twice::labels::same` is registered twice: at "
            "tests/fixtures/fixture_each_duplicate.cpp:11 and at "
            "tests/fixtures/fixture_each_duplicate.cpp:11\n");
}

}  // namespace
}  // namespace vesk::test_support
