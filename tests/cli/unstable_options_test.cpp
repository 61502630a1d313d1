// Gated and allowed executables: the unstable options and variables, the options only allowed
// executables offer (--timeout, --isolate, --require-tests, --report-file), and the timeout and
// isolation variables read in both.
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <vesk/test.hpp>

#include "runner/cli/command_line.hpp"
#include "runner/cli/help_text.hpp"
#include "runner/formatters/report_formats.hpp"
#include "tests/support/golden.hpp"

namespace unstable_options {
namespace {

using namespace vesk;
using namespace vesk::runner;

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using Variables = Environment::Variables;

// Runs the option parser on a table of command lines and variables, for gated and for allowed
// executables, and compares each result with the expected options or the exact error text. Each
// case goes through a wrapper that supplies the program name and a made-up environment, and an
// expected success is written as a change to default options. A second test derives the allowed
// help from the gated help by a fixed series of edits, so every difference between the two texts
// is spelled out here.
constexpr UnstableOptions gated = UnstableOptions::gated;
constexpr UnstableOptions allowed = UnstableOptions::allowed;

// Takes its arguments by value, since it puts the program name "p" in front and hands the
// variables on; the caller's case stays as it was. The environment is built from `env` alone, so
// variables set for the test process itself do not reach the parser.
ParseResult parse(UnstableOptions mode, std::vector<std::string> args, Variables env) {
  args.insert(args.begin(), "p");
  return parse_run_options(args, Environment(std::move(env)), format_options(), {}, mode);
}

// Turns a result into one line, for messages and for the comparison of errors. The prefix "error:
// " keeps an error apart from a help request or parsed options. Fields left out here, such as tags
// and report_file, still count in the table test, which compares the RunOptions themselves.
std::string describe(const ParseResult& result) {
  if (const auto* error = std::get_if<OptionError>(&result)) return "error: " + error->text;
  if (std::holds_alternative<HelpRequest>(result)) return "help";
  // The error and the help request are ruled out by now; std::get would throw on any other
  // alternative.
  const RunOptions& o = std::get<RunOptions>(result);
  std::ostringstream out;
  out << "format=" << o.format << " shuffle=" << o.shuffle << " seed=" << o.shuffle_seed.value_or(0)
      << " fail_fast=" << o.fail_fast << " time=" << o.time_options.has_value()
      << " timeout=" << (o.hard_timeout ? std::to_string(o.hard_timeout->count()) : "none")
      << " isolation=" << static_cast<int>(o.isolation) << " require=" << o.require_tests;
  return out.str();
}

// One row of the table. Whether `adjust` is set decides which outcome is expected: set means a
// successful parse, null means the error text.
struct Case {
  UnstableOptions mode;
  std::vector<std::string> args;
  Variables env;
  std::function<void(RunOptions&)> adjust;  // defaults + adjust = expected options
  std::string error;                        // used when `adjust` is null
};

// Builds a case that must parse. `adjust` has to be callable even if nothing changes, since an
// empty function would turn the row into an expected error.
Case ok(UnstableOptions mode, std::vector<std::string> args, Variables env,
        std::function<void(RunOptions&)> adjust) {
  return {mode, std::move(args), std::move(env), std::move(adjust), {}};
}
// Builds a case that must be refused. `error` is the message without the "error: " prefix, which
// the comparison adds.
Case fails(UnstableOptions mode, std::vector<std::string> args, Variables env, std::string error) {
  return {mode, std::move(args), std::move(env), nullptr, std::move(error)};
}
// Changes nothing, yet is not null: it marks a parse that succeeds and leaves the options at their
// defaults, as when a gated executable ignores VESK_TEST_SHUFFLE.
void defaults(RunOptions&) {}
// Seconds and milliseconds convert to nanoseconds without loss, so cases can use whichever unit
// reads best. The timeout is captured by value because the function is called long after this one
// has returned.
std::function<void(RunOptions&)> timeout_of(nanoseconds timeout) {
  return [timeout](RunOptions& o) { o.hard_timeout = timeout; };
}
// The value appears just as it was given, so an empty one ends the message in "(was )".
std::string bad_timeout_option(const std::string& value) {
  return "argument for --timeout must be a number of seconds > 0, such as 5 or 0.5 (was " + value +
         ")";
}

VESK_TEST(gated_and_allowed_executables_parse_to_their_options_or_the_exact_error) {
  // The timeouts probe the conversion to whole nanoseconds. Digits after the ninth decimal are
  // cut, not rounded: 1.0000000019 gives 1,000,000,001 ns, and 0.0000000009 is cut to 0 and
  // refused as not above zero. The largest value, 9223372036.854775807 s, is 2^63 - 1 ns; one
  // nanosecond more gets the "at most" message instead. Signs, exponents, units and a missing
  // digit on either side of the point are refused as malformed, while leading zeros are accepted.
  const std::vector<Case> cases{
      // Gated: the unstable options need -Z and the bootstrap variable, as they always did.
      fails(gated, {"--format", "json"}, {},
            "the format \"json\" is only accepted in the unstable mode, enabled by "
            "`-Z unstable-options`"),
      fails(gated, {"--shuffle"}, {},
            "the flag \"--shuffle\" is only accepted in the unstable mode, enabled by "
            "`-Z unstable-options`"),
      fails(gated, {"-Z", "unstable-options"}, {},
            "the option `Z` is only accepted in the unstable mode, which needs the VESK_BOOTSTRAP "
            "environment variable"),
      ok(gated, {}, {{"VESK_TEST_SHUFFLE", "1"}}, defaults),
      // Gated: the allowed-only options are unknown, with the unknown option's own text.
      fails(gated, {"--timeout", "5"}, {}, "Unrecognized option: 'timeout'"),
      fails(gated, {"--timeout=5"}, {}, "Unrecognized option: 'timeout'"),
      fails(gated, {"--isolate"}, {}, "Unrecognized option: 'isolate'"),
      fails(gated, {"-Z", "unstable-options", "--isolate"}, {{"VESK_BOOTSTRAP", "1"}},
            "Unrecognized option: 'isolate'"),
      // Allowed: no -Z, no bootstrap variable; the unstable variables are read.
      ok(allowed, {"--format", "json", "--shuffle", "--fail-fast", "--report-time"}, {},
         [](RunOptions& o) {
           o.format = "json";
           o.shuffle = true;
           o.fail_fast = true;
           // --report-time without a value shows as a present TimeOptions with its default
           // contents, which differs from no TimeOptions at all.
           o.time_options = TimeOptions{};
         }),
      ok(allowed, {"--format=junit", "--shuffle-seed", "9"}, {},
         [](RunOptions& o) {
           // Only the seed is expected to change: --shuffle-seed by itself leaves `shuffle` at its
           // default.
           o.format = "junit";
           o.shuffle_seed = 9;
         }),
      ok(allowed, {}, {{"VESK_TEST_SHUFFLE", "1"}, {"VESK_TEST_SHUFFLE_SEED", "3"}},
         [](RunOptions& o) {
           // Each variable fills its own field, so shuffling with a chosen seed takes both of
           // them.
           o.shuffle = true;
           o.shuffle_seed = 3;
         }),
      // -Z is still taken (test engines pass it), bootstrap variable or not, and still checked.
      ok(allowed, {"-Z", "unstable-options", "--fail-fast"}, {},
         [](RunOptions& o) { o.fail_fast = true; }),
      fails(allowed, {"-Z", "foo"}, {}, "Unrecognized option to `Z`"),
      // Allowed: --timeout and --isolate.
      ok(allowed, {"--timeout", "5"}, {}, timeout_of(seconds(5))),
      ok(allowed, {"--timeout=0.5"}, {}, timeout_of(milliseconds(500))),
      ok(allowed, {"--timeout", "007.250"}, {}, timeout_of(milliseconds(7250))),
      ok(allowed, {"--timeout", "0.000000001"}, {}, timeout_of(nanoseconds(1))),
      ok(allowed, {"--timeout", "1.0000000019"}, {}, timeout_of(nanoseconds(1'000'000'001))),
      ok(allowed, {"--timeout", "9223372036.854775807"}, {},
         timeout_of(nanoseconds(9'223'372'036'854'775'807))),
      fails(allowed, {"--timeout", "0"}, {}, bad_timeout_option("0")),
      fails(allowed, {"--timeout", "0.0000000009"}, {}, bad_timeout_option("0.0000000009")),
      fails(allowed, {"--timeout", "abc"}, {}, bad_timeout_option("abc")),
      fails(allowed, {"--timeout="}, {}, bad_timeout_option("")),
      fails(allowed, {"--timeout", "-1"}, {}, bad_timeout_option("-1")),
      fails(allowed, {"--timeout", "+1"}, {}, bad_timeout_option("+1")),
      fails(allowed, {"--timeout", ".5"}, {}, bad_timeout_option(".5")),
      fails(allowed, {"--timeout", "5."}, {}, bad_timeout_option("5.")),
      fails(allowed, {"--timeout", "1e3"}, {}, bad_timeout_option("1e3")),
      fails(allowed, {"--timeout", "5s"}, {}, bad_timeout_option("5s")),
      fails(allowed, {"--timeout", "9223372036.854775808"}, {},
            "argument for --timeout must be at most 9223372036 seconds (was "
            "9223372036.854775808)"),
      fails(allowed, {"--timeout", "99999999999999999999999"}, {},
            "argument for --timeout must be at most 9223372036 seconds (was "
            "99999999999999999999999)"),
      fails(allowed, {"--timeout"}, {}, "Argument to option 'timeout' missing"),
      fails(allowed, {"--timeout", "1", "--timeout", "2"}, {},
            "Option 'timeout' given more than once"),
      fails(allowed, {"--isolate=yes"}, {}, "Option 'isolate' does not take an argument"),
      ok(allowed, {"--isolate"}, {}, [](RunOptions& o) { o.isolation = Isolation::Process; }),
      // The option wins over the variable, which is then not read at all.
      ok(allowed, {"--timeout", "2"}, {{"VESK_TEST_TIMEOUT", "abc"}}, timeout_of(seconds(2))),
      ok(allowed, {"--isolate"}, {{"VESK_TEST_ISOLATION", "thread"}},
         [](RunOptions& o) { o.isolation = Isolation::Process; }),
      // The two variables are read in every executable.
      ok(gated, {}, {{"VESK_TEST_TIMEOUT", "2.5"}}, timeout_of(milliseconds(2500))),
      ok(allowed, {}, {{"VESK_TEST_TIMEOUT", "2.5"}}, timeout_of(milliseconds(2500))),
      ok(gated, {}, {{"VESK_TEST_TIMEOUT", ""}}, defaults),
      fails(gated, {}, {{"VESK_TEST_TIMEOUT", "abc"}},
            "VESK_TEST_TIMEOUT is `abc`, but it must be a number of seconds > 0, such as 5 or 0.5"),
      fails(allowed, {}, {{"VESK_TEST_TIMEOUT", "0"}},
            "VESK_TEST_TIMEOUT is `0`, but it must be a number of seconds > 0, such as 5 or 0.5"),
      fails(gated, {}, {{"VESK_TEST_TIMEOUT", "1e99"}},
            "VESK_TEST_TIMEOUT is `1e99`, but it must be a number of seconds > 0, such as 5 or "
            "0.5"),
      fails(gated, {}, {{"VESK_TEST_TIMEOUT", "10000000000"}},
            "VESK_TEST_TIMEOUT is `10000000000`, but it must be at most 9223372036 seconds"),
      ok(gated, {}, {{"VESK_TEST_ISOLATION", "process"}},
         [](RunOptions& o) { o.isolation = Isolation::Process; }),
      ok(allowed, {}, {{"VESK_TEST_ISOLATION", ""}}, defaults),
      fails(gated, {}, {{"VESK_TEST_ISOLATION", "thread"}},
            "VESK_TEST_ISOLATION is `thread`, but the only value it accepts is `process` (empty or "
            "unset: none)"),
      fails(allowed, {}, {{"VESK_TEST_ISOLATION", "Process"}},
            "VESK_TEST_ISOLATION is `Process`, but the only value it accepts is `process` (empty "
            "or unset: none)"),
      // An empty selection fails only where asked for, and only allowed executables can ask.
      ok(allowed, {"--require-tests"}, {}, [](RunOptions& o) { o.require_tests = true; }),
      ok(allowed, {}, {{"VESK_TEST_REQUIRE", "1"}}, [](RunOptions& o) { o.require_tests = true; }),
      ok(allowed, {}, {{"VESK_TEST_REQUIRE", "0"}}, defaults),
      ok(allowed, {}, {{"VESK_TEST_REQUIRE", ""}}, defaults),
      ok(allowed, {"--require-tests"}, {{"VESK_TEST_REQUIRE", "maybe"}},
         [](RunOptions& o) { o.require_tests = true; }),
      fails(allowed, {}, {{"VESK_TEST_REQUIRE", "yes"}},
            "VESK_TEST_REQUIRE is `yes`, but it must be 1 or 0 (empty or unset: 0)"),
      fails(allowed, {"--require-tests=1"}, {}, "Option 'require-tests' does not take an argument"),
      fails(gated, {"--require-tests"}, {}, "Unrecognized option: 'require-tests'"),
      ok(gated, {}, {{"VESK_TEST_REQUIRE", "1"}}, defaults),
      ok(gated, {}, {{"VESK_TEST_REQUIRE", "yes"}}, defaults),
      // The report goes to a file where asked for; a listing also where discovery asks, by its
      // variable, which the option wins over and which a gated executable never reads.
      ok(allowed, {"--report-file", "out.xml"}, {},
         [](RunOptions& o) { o.report_file = "out.xml"; }),
      ok(allowed, {"--list"}, {{"VESK_TEST_LIST_FILE", "listing"}},
         [](RunOptions& o) {
           // The variable lands in the same field as --report-file, but only together with --list:
           // without it the same variable leaves the defaults, and an empty value counts as unset.
           o.list = true;
           o.report_file = "listing";
         }),
      ok(allowed, {"--list", "--report-file", "chosen"}, {{"VESK_TEST_LIST_FILE", "listing"}},
         [](RunOptions& o) {
           // Both sources are present here, and the field holds the option's path, not "listing".
           o.list = true;
           o.report_file = "chosen";
         }),
      ok(allowed, {}, {{"VESK_TEST_LIST_FILE", "listing"}}, defaults),
      ok(allowed, {"--list"}, {{"VESK_TEST_LIST_FILE", ""}}, [](RunOptions& o) { o.list = true; }),
      ok(gated, {"--list"}, {{"VESK_TEST_LIST_FILE", "listing"}},
         [](RunOptions& o) { o.list = true; }),
      fails(allowed, {"--report-file", ""}, {},
            "argument for --report-file must be a path (was empty)"),
      fails(allowed, {"--report-file"}, {}, "Argument to option 'report-file' missing"),
      fails(gated, {"--report-file", "out.xml"}, {}, "Unrecognized option: 'report-file'"),
      // Tags, --break and globs: allowed executables only; the self-test's filters stay
      // substrings.
      ok(allowed, {"--tag", "db", "--tag=slow", "--skip-tag", "flaky:net"}, {},
         [](RunOptions& o) {
           // Tag options may be repeated and collect their values in the order given, in the
           // "--tag db" form as well as "--tag=slow"; --timeout and --break are refused when
           // repeated. A colon is a legal tag character, so "flaky:net" stays one tag.
           o.tags = {"db", "slow"};
           o.skip_tags = {"flaky:net"};
         }),
      fails(allowed, {"--tag", "a b"}, {},
            "argument for --tag must be a tag, but `a b` is none: it holds a character other "
            "than ASCII letters, digits, `_`, `-`, `.` and `:`"),
      fails(allowed, {"--skip-tag="}, {},
            "argument for --skip-tag must be a tag, but `` is none: it is empty"),
      fails(allowed, {"--tag"}, {}, "Argument to option 'tag' missing"),
      fails(gated, {"--tag", "db"}, {}, "Unrecognized option: 'tag'"),
      fails(gated, {"--skip-tag", "db"}, {}, "Unrecognized option: 'skip-tag'"),
      ok(allowed, {"--break"}, {},
         [](RunOptions& o) {
           // One option sets two fields: --break also keeps the tests in the runner's process.
           // Dropping either line makes the comparison of the whole options fail.
           o.break_on_failure = true;
           o.force_run_in_process = true;
         }),
      fails(allowed, {"--break", "--break"}, {}, "Option 'break' given more than once"),
      fails(gated, {"-Z", "unstable-options", "--break"}, {{"VESK_BOOTSTRAP", "1"}},
            "Unrecognized option: 'break'"),
      ok(gated, {"a*"}, {}, [](RunOptions& o) { o.filters = {"a*"}; }),
      ok(allowed, {"a*", "--exact"}, {},
         [](RunOptions& o) {
           // The pattern is stored as typed, in gated executables too. Whether it is read as a
           // glob is told by `glob_filters`, which the loop below sets from the mode, and --exact
           // adds its own flag without clearing that one.
           o.filters = {"a*"};
           o.filter_exact = true;
         }),
      // The timeout variable is read before the isolation variable.
      fails(allowed, {}, {{"VESK_TEST_TIMEOUT", "x"}, {"VESK_TEST_ISOLATION", "x"}},
            "VESK_TEST_TIMEOUT is `x`, but it must be a number of seconds > 0, such as 5 or 0.5"),
  };
  for (const Case& c : cases) {
    // The trace spells out mode, arguments and variables, so that a failure names its row in the
    // table. The quotes make an empty argument visible as ''.
    std::string trace = c.mode == gated ? "gated:" : "allowed:";
    for (const std::string& arg : c.args) trace += " '" + arg + "'";
    for (const auto& [name, value] : c.env) trace += " " + name + "=" + value;
    auto note = vesk::context(trace);
    const ParseResult result = parse(c.mode, c.args, c.env);
    if (c.adjust) {
      RunOptions expected;
      // The one default that depends on the mode. It is set before `adjust` runs, so the rows need
      // not mention it and could still override it.
      expected.glob_filters = c.mode == allowed;
      c.adjust(expected);
      // Has to come before std::get below, which would throw on an error or a help request; here
      // the failure shows what the parser returned instead.
      VESK_CHECK(std::holds_alternative<RunOptions>(result), describe(result));
      // Compares the whole options, so a field that the row does not mention must have kept its
      // default. This catches an option with an unexpected side effect.
      vesk::expect_eq(std::get<RunOptions>(result), expected,
                      describe(result) + "\nexpected " + describe(ParseResult(expected)));
    } else {
      // A parse that wrongly succeeds fails here as well: its description starts with "format=" or
      // reads "help", never "error: ".
      vesk::expect_eq(describe(result), "error: " + c.error);
    }
  }
}

// The gated help is the self-test's, byte for byte; the allowed help is the same text with the
// entries of the allowed-only options after --shuffle-seed, and both ask for it the same way.
VESK_TEST(only_the_allowed_help_lists_the_allowed_only_options) {
  // The gated text is pinned to the stored file first, because the expected allowed text is built
  // from it. A change to wording that both modes share then needs an update of the file only,
  // unless it touches one of the passages edited below.
  const std::string gated_help = help_text("vesk-gemm-e2e", format_options(), gated);
  test_support::expect_golden(gated_help, test_support::Golden("tests/cli/data/help.txt"));
  const std::string allowed_help = help_text("vesk-gemm-e2e", format_options(), allowed);
  // The entries must stand in the order of the allowed help, as they are inserted as one block.
  const std::string entries =
      help_entry(option_row(OptionId::Timeout)) + "\n" + help_entry(option_row(OptionId::Isolate)) +
      "\n" + help_entry(option_row(OptionId::RequireTests)) + "\n" +
      help_entry(option_row(OptionId::ReportFile)) + "\n" +
      help_entry(option_row(OptionId::GithubAnnotations)) + "\n" +
      help_entry(option_row(OptionId::Tag)) + "\n" + help_entry(option_row(OptionId::SkipTag)) +
      "\n" + help_entry(option_row(OptionId::Break)) + "\n" +
      help_entry(option_row(OptionId::Repeat)) + "\n" +
      help_entry(option_row(OptionId::UntilFail)) + "\n" +
      help_entry(option_row(OptionId::Retries)) + "\n";
  // The block above comes from the same help_entry that formats single entries, so a wrong option
  // name or padding could agree with itself. These literal pieces check it independently.
  vesk::expect_ne(entries.find("--timeout SECONDS"), std::string::npos);
  vesk::expect_ne(entries.find("        --repeat N "), std::string::npos);
  vesk::expect_ne(entries.find("        --until-fail N "), std::string::npos);
  vesk::expect_ne(entries.find("        --retries N "), std::string::npos);
  vesk::expect_ne(entries.find("--isolate"), std::string::npos);
  vesk::expect_ne(entries.find("--require-tests"), std::string::npos);
  vesk::expect_ne(entries.find("--report-file PATH"), std::string::npos);
  // This head takes 8 + 20 = 28 columns, past the 24 where descriptions start, so the line ends
  // right after its space.
  vesk::expect_ne(entries.find("        --github-annotations \n"), std::string::npos);
  // 8 + 9 columns of head and 7 blanks bring the description to column 24; --skip-tag TAG takes 22
  // columns and needs only 2 blanks.
  vesk::expect_ne(entries.find("        --tag TAG       Run only tests tagged TAG"),
                  std::string::npos);
  vesk::expect_ne(entries.find("        --skip-tag TAG  Skip tests tagged TAG"), std::string::npos);
  vesk::expect_ne(entries.find("        --break         On a failed check"), std::string::npos);
  // The line end belongs to the anchor, so that the insertion starts on a fresh line.
  const std::string last_gated_entry = help_entry(option_row(OptionId::ShuffleSeed)) + "\n";
  std::string expected = gated_help;
  const std::size_t at = expected.find(last_gated_entry);
  // Without this check a missing anchor would go unnoticed at first: npos plus the anchor's size
  // wraps round to size - 1, which is a valid position, and the block would land in the middle of
  // other text.
  vesk::check_ne(at, std::string::npos);
  expected.insert(at + last_gated_entry.size(), entries);
  // The allowed formats: one more, and json named for what it writes.
  const std::string gated_formats =
      "        --format pretty|terse|json|junit\n"
      "                        Configure formatting of output:\n"
      "                        pretty = Print verbose output;\n"
      "                        terse = Display one character per test;\n"
      "                        json = Output a json document;\n"
      "                        junit = Output a JUnit document\n";
  // With tap added at the end, the junit line is no longer the last of the list and gains a
  // semicolon.
  const std::string allowed_formats =
      "        --format pretty|terse|json|junit|tap\n"
      "                        Configure formatting of output:\n"
      "                        pretty = Print verbose output;\n"
      "                        terse = Display one character per test;\n"
      "                        json = Output JSON lines;\n"
      "                        junit = Output a JUnit document;\n"
      "                        tap = Output a TAP (version 14) stream\n";
  // Each edit searches the text anew, because the insertion before it has moved everything that
  // follows.
  const std::size_t formats_at = expected.find(gated_formats);
  vesk::check_ne(formats_at, std::string::npos);
  expected.replace(formats_at, gated_formats.size(), allowed_formats);
  // Colour as it is decided, and --force-run-in-process as it now works.
  const auto replace_entry = [&expected](const std::string& from, const std::string& to) {
    // Replaces the first occurrence only, so `from` must be long enough to be unique. When it is
    // not found, the check shows the missing passage.
    const std::size_t entry_at = expected.find(from);
    vesk::check_ne(entry_at, std::string::npos, from);
    expected.replace(entry_at, from.size(), to);
  };
  // The passage covers the unchanged "always" and "never" lines too, since the sentence about TERM
  // has to follow them.
  replace_entry(
      "                        auto = colorize if stdout is a tty and tests are run\n"
      "                        on serially (default);\n"
      "                        always = always colorize output;\n"
      "                        never = never colorize output;\n",
      "                        auto = colorize if stdout is a terminal and output is\n"
      "                        captured (default);\n"
      "                        always = always colorize output;\n"
      "                        never = never colorize output;\n"
      "                        a word is coloured only where TERM names a terminal\n"
      "                        with colours\n");
  // Only the description is replaced. The option's name is too long to share a row with it, so the
  // passage starts with a full indent and the head above stays untouched.
  replace_entry(
      "                        Force tests to run in-process in builds where a\n"
      "                        failure ends the process instead of unwinding\n",
      "                        Run isolated tests and death checks in the runner's\n"
      "                        process, on the test's thread, as a debugger wants\n"
      "                        them; a crash or an exit there then ends the run\n");
  // The filters' paragraph says what a glob is.
  const std::string filters_end = "which will run all tests matching any of the filters.\n";
  const std::size_t filters_at = expected.find(filters_end);
  vesk::check_ne(filters_at, std::string::npos);
  // The inserted text opens with a line end, which makes the empty line between the two
  // paragraphs.
  expected.insert(filters_at + filters_end.size(),
                  "\n"
                  "A FILTER that holds * or ? is a glob, as in the shells, matched against the\n"
                  "whole name: * stands for any text, ? for one character, [...] for one of a\n"
                  "set. With --exact every FILTER is a whole name, * and ? included.\n");
  // The comparison covers the whole text, so a new option for allowed executables, or a new
  // wording for them, also needs its entry or edit above, in the right place.
  vesk::expect_eq(allowed_help, expected);

  // Asks for the help through the parser, as a user would. Any result other than a help request
  // gives an empty string, which fails the comparison below instead of throwing from std::get.
  const auto help_of = [](UnstableOptions mode) {
    const ParseResult result = parse(mode, {"--help"}, {});
    return std::holds_alternative<HelpRequest>(result) ? std::get<HelpRequest>(result).text : "";
  };
  // The program name is "p" here because `parse` puts that in front of the arguments. Neither mode
  // needs -Z or a variable to get its help.
  vesk::expect_eq(help_of(gated), help_text("p", format_options(), gated));
  vesk::expect_eq(help_of(allowed), help_text("p", format_options(), allowed));
}

}  // namespace
}  // namespace unstable_options
