// The authoring macros end to end: fixtures (set-up, body, tear-down and their failures), a test
// per case and per type, names as text, sections, each fixture's run in every report format; names
// that filters, --exact and the listing take whole; spans of the names; equal labels refused.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace authored_tests {
namespace {

using namespace vesk;
using namespace vesk::test_support;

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
};

const std::vector<Fixture> fixtures = {
    {"fixtures", "fixture_test_f", 101},   {"cases_types", "fixture_test_each_types", 101},
    {"named", "fixture_test_named", 0},    {"port", "fixture_port_constructs", 101},
    {"sections", "fixture_sections", 101},
};

// One thread, so that the order of the results is the order of the names.
VESK_TEST_EACH(every_format_reports_every_test, labelled(fixtures), fixture) {
  const std::string source = "tests/fixtures/" + fixture.program + ".cpp";
  for (const Format& format : formats) {
    auto note = vesk::context(format.name);
    std::vector<std::string> args = {"--test-threads", "1"};
    args.insert(args.end(), format.args.begin(), format.args.end());
    const ProcessResult ran =
        run_runner(fixture_program(fixture.program), args, unstable_environment());
    vesk::expect_eq(ran.exit_status, fixture.exit_status, ran.describe_end() + ran.err);
    vesk::expect_eq(ran.err, "");
    expect_golden(normalise_junit_times(normalise(ran.out)),
                  e2e_golden("authored_" + fixture.label + "_" + format.name + ".txt").at(source));
    if (format.name == "json") expect_every_line_is_json(ran.out);
    if (format.name == "junit") expect_valid_junit(ran.out);
  }
}

namespace names {

// Each name selects its test alone with --exact, and the listing shows it whole.
VESK_TEST(exact_selects_each_name_alone) {
  const std::vector<std::string> names = {
      "at global scope",
      "named::reads an empty file",
      "named::keeps <angle> & \"quotes\"",
      "named::in an anonymous namespace",
      "named::Scratch::starts_empty",
      "named::Scratch::starts at <zero>",
      "named::Scratch::reads_back",
      "named::labels::with spaces",
      "named::labels::a<b>",
      "named::sized<int>",
      "named::sized<unsigned long long>",
  };
  for (const std::string& name : names) {
    auto note = vesk::context(name);
    const ProcessResult listed =
        run_runner(fixture_program("fixture_test_named"), {"--list", "--exact", "--", name});
    vesk::expect_eq(listed.exit_status, 0, listed.describe_end() + listed.err);
    vesk::expect_eq(listed.out, name + ": test\n\n1 test, 0 benchmarks\n");
    const ProcessResult ran =
        run_runner(fixture_program("fixture_test_named"), {"-q", "--exact", "--", name});
    vesk::expect_eq(ran.exit_status, 0, ran.describe_end() + ran.err);
    vesk::expect_contains(ran.out, "1 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out");
  }
}

// A substring filter takes every member of a family, or one by its label or type.
VESK_TEST(filters_take_families_and_members) {
  const struct {
    std::vector<std::string> filters;
    std::string listing;
  } cases[] = {
      {{"sized<"}, "named::sized<int>: test\nnamed::sized<unsigned long long>: test\n"},
      {{"<unsigned"}, "named::sized<unsigned long long>: test\n"},
      {{"labels::"}, "named::labels::a<b>: test\nnamed::labels::with spaces: test\n"},
      {{"with spaces", "Scratch"},
       "named::Scratch::reads_back: test\nnamed::Scratch::starts at <zero>: test\n"
       "named::Scratch::starts_empty: test\nnamed::labels::with spaces: test\n"},
  };
  for (const auto& c : cases) {
    auto note = vesk::context(c.filters.front());
    std::vector<std::string> args = {"--list", "--format", "terse"};
    args.insert(args.end(), c.filters.begin(), c.filters.end());
    const ProcessResult listed = run_runner(fixture_program("fixture_test_named"), args);
    vesk::expect_eq(listed.exit_status, 0, listed.describe_end() + listed.err);
    vesk::expect_eq(listed.out, c.listing);
  }
}

// The span of a test covers its name where the macro writes it: the identifier, or the literal.
VESK_TEST(spans_cover_the_name_as_written) {
  const struct {
    std::string json_name;  ///< As the JSON listing escapes it.
    std::string written;
  } cases[] = {
      {R"(named::reads an empty file)", R"("reads an empty file")"},
      {R"(named::keeps <angle> & \"quotes\")", R"("keeps <angle> & \"quotes\"")"},
      {R"(named::Scratch::starts_empty)", "starts_empty"},
      {R"(named::Scratch::starts at <zero>)", R"("starts at <zero>")"},
      {R"(named::Scratch::reads_back)", "Scratch, reads_back"},
      {R"(named::labels::with spaces)", "labels"},
      {R"(named::sized<int>)", "sized"},
  };
  const std::string source_path = "tests/fixtures/fixture_test_named.cpp";
  const std::vector<std::string> source = split_lines(read_file(VESK_SOURCE_DIR "/" + source_path));
  const ProcessResult listed =
      run_runner(fixture_program("fixture_test_named"),
                 {"-Z", "unstable-options", "--list", "--format", "json"}, unstable_environment());
  vesk::check_eq(listed.exit_status, 0, listed.describe_end() + listed.err);
  const std::regex span("\"source_path\": \"" + source_path +
                        "\", \"start_line\": (\\d+), \"start_col\": (\\d+), \"end_line\": (\\d+), "
                        "\"end_col\": (\\d+) \\}");
  for (const auto& c : cases) {
    auto note = vesk::context(c.json_name);
    const std::vector<std::string> lines = split_lines(listed.out);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& text) {
      return text.find("\"name\": \"" + c.json_name + "\",") != std::string::npos;
    });
    VESK_CHECK(line != lines.end(), listed.out);
    std::smatch found;
    VESK_CHECK(std::regex_search(*line, found, span), *line);
    const std::size_t number = std::stoul(found[1]);
    const std::size_t start = std::stoul(found[2]);
    vesk::expect_eq(found[3].str(), found[1].str());
    VESK_CHECK(number >= 1 && number <= source.size() && start >= 1, *line);
    vesk::expect_eq(source[number - 1].substr(start - 1, std::stoul(found[4]) - start), c.written);
  }
}

// A family whose cases cannot become tests stops the runner before anything is listed or run,
// with one report naming the family, where it is written, and why.
struct RefusedFamily {
  std::string label;
  std::string fixture;
  std::string err;  ///< Thread ids as <TID>, the runner's place of the refusal as <RUNNER>.
};

const std::string backtrace_note =
    "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";

const std::vector<RefusedFamily> refused_families = {
    {"a_range_that_throws", "fixture_each_refused_1",
     "\nthread 'main' (<TID>) panicked at <RUNNER>:\nthe cases of VESK_TEST_EACH `refused::reads` "
     "at <AT:reads, sizes()> cannot become tests: its range threw std::runtime_error: \"no "
     "sizes file\"\n" +
         backtrace_note},
    {"a_range_whose_making_fails_a_check", "fixture_each_refused_2",
     "\nthread 'main' (<TID>) panicked at <AT:(1, 2, \"while>:\nassertion `left == right` failed: "
     "while making the cases\n  left: 1\n right: 2\n" +
         backtrace_note +
         "\nthread 'main' (<TID>) panicked at <RUNNER>:\nthe cases of VESK_TEST_EACH "
         "`refused::makes` at <AT:makes, sizes()> cannot become tests: making its range "
         "failed:\nassertion `left == right` failed: while making the cases\n  left: 1\n right: "
         "2\n"},
    {"a_label_with_a_nul_character", "fixture_each_refused_3",
     "\nthread 'main' (<TID>) panicked at <RUNNER>:\nthe cases of VESK_TEST_EACH "
     "`refused::labels_with` at <AT:labels_with, labels> cannot become tests: the label "
     "\"nul\\0byte\" holds a NUL character, which no test name can hold\n" +
         backtrace_note},
    {"two_cases_of_one_label", "fixture_each_refused_4",
     "\nthread 'main' (<TID>) panicked at <RUNNER>:\nthe cases of VESK_TEST_EACH "
     "`refused::twice` at <AT:twice, labelled> cannot become tests: the cases at index 0 and 2 "
     "have one label, \"same\", and a test is named by its case's label\n" +
         backtrace_note},
};

VESK_TEST_EACH(a_family_that_cannot_become_tests_is_refused_at_start, labelled(refused_families),
               c) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list"}, std::vector<std::string>{}}) {
    auto note = vesk::context(args.empty() ? "run" : "list");
    const ProcessResult ran = run_runner(fixture_program(c.fixture), args);
    vesk::expect_eq(ran.exit_status, 101, ran.describe_end());
    vesk::expect_eq(ran.out, "");
    static const std::regex runner_place("runner/registered_tests\\.cpp:[0-9]+:[0-9]+");
    std::string expected = resolve_locations(c.err, "tests/fixtures/fixture_each_refused.cpp");
    vesk::expect_eq(std::regex_replace(normalise_thread_ids(ran.err), runner_place, "<RUNNER>"),
                    expected);
  }
}

}  // namespace names

namespace sections {

// A test's timeout covers all its runs: a hang on its second path ends it, in a process of its
// own, with what the first path printed kept.
VESK_TEST(a_timeout_ends_a_hang_on_a_later_path) {
  const ProcessResult ran =
      run_runner(fixture_program("fixture_sections"),
                 {"--ignored", "--exact", "sections::hangs_on_its_second_path"});
  vesk::expect_eq(ran.exit_status, 101, ran.describe_end() + ran.err);
  vesk::expect_contains(ran.out,
                        "---- sections::hangs_on_its_second_path stdout ----\nfirst path\n"
                        "second path\nstack backtrace:\n");
  vesk::expect_contains(ran.out, "\ntest timed out after 0.5 seconds\n");
  vesk::expect_contains(ran.out, "test result: FAILED. 0 passed; 1 failed; 0 ignored;");
}

}  // namespace sections

}  // namespace
}  // namespace authored_tests
