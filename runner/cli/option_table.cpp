// The option table's rows and help texts.
#include "runner/cli/option_table.hpp"

#include <array>

namespace vesk::runner {
namespace {

// Adjacent pieces without a line end form one source line, which wrap_description fills to the row
// width. An explicit line end starts a new row even if the last one is short, and the blank lines
// between paragraphs add no row. The row is unstable but not allowed-only, so this text shows in
// gated help too.
constexpr std::string_view report_time_help =
    "Show execution time of each test.\n"
    "\n"
    "The thresholds of the coloured time display are set through the environment variables "
    "VESK_TEST_TIME_UNIT, VESK_TEST_TIME_INTEGRATION and VESK_TEST_TIME_DOC.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
    "is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "Not available for --format=terse";

// Only the second number of a pair matters here: with `500,2000` the limit is 2000 ms. TimeOptions
// starts unit tests at 50 ms and 100 ms. Tests of kind Unknown have fixed limits of 60 s and 120
// s, which none of these variables can move.
constexpr std::string_view ensure_time_help =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "The limits are set through the environment variables VESK_TEST_TIME_UNIT, "
    "VESK_TEST_TIME_INTEGRATION and VESK_TEST_TIME_DOC.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "\n"
    "`CRITICAL_TIME` here means the limit that should not be exceeded by test.";

// Unlike the limits of --ensure-time, which judge a duration, this one ends the test. It is given
// in seconds, not milliseconds: 0.5 means 500 ms. RunOptions::hard_timeout holds the result.
constexpr std::string_view timeout_help =
    "End a test still running after SECONDS (a decimal number, e.g. 5 or 0.5). Also set for "
    "every test by the environment variable VESK_TEST_TIMEOUT=SECONDS; this option wins";

constexpr std::string_view isolate_help =
    "Run each test in a process of its own. Also set by the environment variable "
    "VESK_TEST_ISOLATION=process";

// Without this option an empty selection passes, so a mistyped filter would look like a successful
// run.
constexpr std::string_view require_tests_help =
    "Fail the run when no test is selected (a filter that matches nothing). Also set by the "
    "environment variable VESK_TEST_REQUIRE=1";

constexpr std::string_view report_file_help =
    "Write the report of --format to PATH (created, or emptied); what the tests print stays on "
    "standard output";

// Standard error keeps these commands out of the report, which goes to standard output or to the
// file of --report-file.
constexpr std::string_view github_annotations_help =
    "Also write a GitHub workflow command for each failure (on standard error), so the failure "
    "shows on its line of the diff. On by itself when GITHUB_ACTIONS=true";

// The two below are what allowed executables say; the self-test's help keeps its own words.
constexpr std::string_view force_in_process_help =
    "Run isolated tests and death checks in the runner's process, on the test's thread, as a "
    "debugger wants them; a crash or an exit there then ends the run";

// The rule of use_color (run_options.hpp) and of the terminal sink.
constexpr std::string_view color_help =
    "Configure coloring of output:\n"
    "auto   = colorize if stdout is a terminal and output is captured (default);\n"
    "always = always colorize output;\n"
    "never  = never colorize output;\n"
    "a word is coloured only where TERM names a terminal with colours";

// The row is repeatable, so the tags accumulate and one match is enough: "--tag a --tag b" also
// selects a test tagged only b.
constexpr std::string_view tag_help =
    "Run only tests tagged TAG (vesk::tags); given several times, tests with any of them";

// Repeats accumulate here as well, and a single matching tag is enough to leave a test out.
constexpr std::string_view skip_tag_help =
    "Skip tests tagged TAG (this flag can be used multiple times)";

// Tests stay in the runner's process because that is the one the debugger is attached to. The hard
// timeout is left out since a test halted at a check would otherwise run into it.
constexpr std::string_view break_help =
    "On a failed check or expectation, stop in the debugger attached to the process (SIGTRAP at "
    "the check's call); without one, the failure goes as ever. Runs isolated tests and death "
    "checks in the runner's process and sets no hard timeout";

// N goes up to most_repeats, 16777215, as it does for --until-fail and --retries.
constexpr std::string_view repeat_help =
    "Run every selected test N times; each run is a result of its own, named NAME (repeat K/N)";

// RunOptions has no separate count for this: the bound goes into `repeat`, and `until_fail` adds
// the early stop.
constexpr std::string_view until_fail_help =
    "Run the selected tests again and again, at most N times, and stop after the first "
    "repetition in which a test failed; each run is named NAME (repeat K/N)";

// N counts the extra runs, not the total: with 2, a test that keeps failing runs three times.
constexpr std::string_view retries_help =
    "Run a failing test again, up to N more times; one that then passes is reported as flaky "
    "and does not fail the run";

using enum OptionId;
// A short name for the rows below, whose fields are given by position. A row that sets a late
// field must spell out all those before it, which is why many carry `false, false` or `{}`.
constexpr Stability unstable = Stability::Unstable;

// Value sets, in the order of the hints the help shows (and of the enumerations they select).
constexpr std::array<OptionValue, 3> color_values{{{"auto"}, {"always"}, {"never"}}};
// The value keeps the default Stable, as does the row of -Z: it is what asks for the unstable
// mode, so it cannot require that mode itself.
constexpr std::array<OptionValue, 1> unstable_values{{{"unstable-options"}}};

// Order matters: it is the help listing's order and the order duplicates are reported in.
constexpr std::array table{
    OptionRow{IncludeIgnored, '\0', "include-ignored", "", "Run ignored and not ignored tests"},
    OptionRow{Ignored, '\0', "ignored", "", "Run only ignored tests"},
    OptionRow{ForceRunInProcess,
              '\0',
              "force-run-in-process",
              "",
              "Force tests to run in-process in builds where a failure ends the process "
              "instead of unwinding",
              false,
              false,
              unstable,
              {},
              false,
              force_in_process_help},
    OptionRow{ExcludeShouldPanic, '\0', "exclude-should-panic", "",
              "Exclude tests that are marked as expecting a failure", false, false, unstable},
    OptionRow{Test, '\0', "test", "", "Run tests and not benchmarks"},
    OptionRow{Bench, '\0', "bench", "", "Run benchmarks instead of tests"},
    OptionRow{List, '\0', "list", "", "List all tests and benchmarks"},
    OptionRow{FailFast, '\0', "fail-fast", "", "Don't start new tests after the first failure",
              false, false, unstable},
    OptionRow{Help, 'h', "help", "", "Display this message"},
    OptionRow{Logfile, '\0', "logfile", "PATH", "Write logs to the specified file (deprecated)"},
    OptionRow{NoCapture, '\0', "no-capture", "",
              "don't capture stdout/stderr of each task, allow printing directly"},
    OptionRow{TestThreads, '\0', "test-threads", "n_threads",
              "Number of threads used for running tests in parallel"},
    OptionRow{Skip, '\0', "skip", "FILTER",
              "Skip tests whose names contain FILTER (this flag can be used multiple times)", true},
    OptionRow{Quiet, 'q', "quiet", "",
              "Display one character per test instead of one line. Alias to --format=terse"},
    OptionRow{Exact, '\0', "exact", "", "Exactly match filters rather than by substring"},
    OptionRow{Color, '\0', "color", "auto|always|never",
              "Configure coloring of output:\n"
              "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
              "always = always colorize output;\n"
              "never  = never colorize output;",
              false, false, Stability::Stable, color_values, false, color_help},
    // The hint lists the format names and the description goes on with a line per format, both
    // made from the format table (help_text.cpp); the hint here only marks a value option.
    OptionRow{Format, '\0', "format", "FORMAT", "Configure formatting of output:"},
    OptionRow{ShowOutput, '\0', "show-output", "", "Show captured stdout of successful tests"},
    OptionRow{Unstable, 'Z', "", "unstable-options",
              "Enable the unstable-mode flags; the VESK_BOOTSTRAP environment variable must be "
              "set\n"
              "unstable-options = Allow use of experimental features",
              false, false, Stability::Stable, unstable_values},
    OptionRow{ReportTime, '\0', "report-time", "", report_time_help, false, false, unstable},
    OptionRow{EnsureTime, '\0', "ensure-time", "", ensure_time_help, false, false, unstable},
    OptionRow{Shuffle, '\0', "shuffle", "", "Run tests in random order", false, false, unstable},
    OptionRow{ShuffleSeed, '\0', "shuffle-seed", "SEED",
              "Run tests in random order; seed the random number generator with SEED", false, false,
              unstable},
    OptionRow{Timeout, '\0', "timeout", "SECONDS", timeout_help, false, false, unstable, {}, true},
    OptionRow{Isolate, '\0', "isolate", "", isolate_help, false, false, unstable, {}, true},
    OptionRow{RequireTests,
              '\0',
              "require-tests",
              "",
              require_tests_help,
              false,
              false,
              unstable,
              {},
              true},
    OptionRow{ReportFile,
              '\0',
              "report-file",
              "PATH",
              report_file_help,
              false,
              false,
              unstable,
              {},
              true},
    OptionRow{GithubAnnotations,
              '\0',
              "github-annotations",
              "",
              github_annotations_help,
              false,
              false,
              unstable,
              {},
              true},
    OptionRow{Tag, '\0', "tag", "TAG", tag_help, true, false, unstable, {}, true},
    OptionRow{SkipTag, '\0', "skip-tag", "TAG", skip_tag_help, true, false, unstable, {}, true},
    OptionRow{Break, '\0', "break", "", break_help, false, false, unstable, {}, true},
    OptionRow{Repeat, '\0', "repeat", "N", repeat_help, false, false, unstable, {}, true},
    OptionRow{
        UntilFail, '\0', "until-fail", "N", until_fail_help, false, false, unstable, {}, true},
    OptionRow{Retries, '\0', "retries", "N", retries_help, false, false, unstable, {}, true},
    OptionRow{NoCaptureDeprecated, '\0', "nocapture", "", "Deprecated, use `--no-capture`", false,
              true},
};

// The table is indexed by OptionId; a row out of place would misattribute every later option.
constexpr bool table_is_in_id_order() {
  // Compares each row's id with its position, so a swapped, repeated or skipped row stops the
  // build. With Tag and SkipTag exchanged, position 28 would hold id 29.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (static_cast<std::size_t>(table[i].id) != i) return false;
  }
  return true;
}
static_assert(table_is_in_id_order());
// The order check sees only rows that exist and would pass a table cut short at its end; the size
// closes that gap. NoCaptureDeprecated is 34, so 35 rows are required. An option added after it
// has to take its place in this line.
static_assert(table.size() == static_cast<std::size_t>(NoCaptureDeprecated) + 1);

// The help's hint of a value set lists exactly the values the validator accepts.
constexpr bool hints_list_the_values() {
  for (const OptionRow& row : table) {
    // Rows that take free text, such as PATH or SEED, have nothing to compare. The formats of
    // --format live in a table of their own, so that row is skipped too.
    if (row.values.empty()) continue;
    // Consumes the hint from the left. For "auto|always|never", "auto" leaves "|always|never", the
    // bar is dropped, and so on until "never" leaves nothing.
    std::string_view hint = row.hint;
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      const std::string_view text = row.values[i].text;
      if (!hint.starts_with(text)) return false;
      hint.remove_prefix(text.size());
      const bool last = i + 1 == row.values.size();
      // After the last value the hint must be used up, so it cannot name a value the validator
      // would refuse. After an earlier one a bar must follow, which also catches a value that is
      // only the start of a longer word.
      if (last ? !hint.empty() : !hint.starts_with('|')) return false;
      if (!last) hint.remove_prefix(1);
    }
  }
  return true;
}
static_assert(hints_list_the_values());

}  // namespace

std::string OptionRow::display_name() const {
  if (!long_name.empty()) return std::string(long_name);
  // Reached for -Z, the row without a long name; the result is "Z", without the dash.
  return std::string(1, short_name);
}

// The match is exact and case-sensitive: for --color, "always" gives 1 and "Always" gives nothing.
// The position is meant to be turned into an enumerator (1 is ColorChoice::Always), so values and
// enumeration must keep the same order.
std::optional<std::size_t> OptionRow::value_index(std::string_view text) const noexcept {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].text == text) return i;
  }
  return std::nullopt;
}

// Stability plays no part here. --report-time is unstable yet offered everywhere, while --timeout
// is allowed-only and is offered just where unstable options are allowed.
bool offered(const OptionRow& row, bool unstable_allowed) noexcept {
  return unstable_allowed || !row.allowed_only;
}

// The span holds hidden and allowed-only rows too; a caller that shows or accepts options has to
// filter them, as help_text does. The table is a compile-time constant, so the span stays valid
// for the whole program.
std::span<const OptionRow> option_table() noexcept {
  return table;
}

// A plain index without a range check: `id` must be one of the enumerators. The assertions on
// order and size are what make the row found this way the right one.
const OptionRow& option_row(OptionId id) noexcept {
  return table[static_cast<std::size_t>(id)];
}

}  // namespace vesk::runner
