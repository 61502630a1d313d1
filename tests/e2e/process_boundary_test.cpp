// The self-test executable as a process: help, option errors, fatal environment values, odd
// standard outputs, and the exit status of each.
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace process_boundary {
namespace {

using namespace vesk::test_support;

using Env = std::map<std::string, std::optional<std::string>>;

// Starts the gemm test program as a child process for each case and checks its exit status and
// what it wrote to standard output and standard error. Wrong options go through
// expect_one_error_line, which wants status 101, no output and a single error line. Fatal
// environment values go through expect_runner_stop, which wants the longer report with thread and
// source position, closed by this note. Cases that replace standard output set up ProcessOptions
// themselves instead of calling run_runner. The processes are independent of each other, so the
// cases can run in any order.
const char* const backtrace_note =
    "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";

}  // namespace

namespace help {
namespace {

VESK_TEST(prints_usage_options_and_closing_text_with_status_zero) {
  const ProcessResult result = run_runner(gemm_program(), {"--help"});
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  vesk::expect_eq(result.err, "");
  const std::string& help = result.out;
  vesk::expect_starts_with(help,
                           "Usage: " + gemm_program() + " [OPTIONS] [FILTERS...]\n\nOptions:\n");
  // The line break that opens each entry ties it to the start of a line, so a changed indent
  // fails. The order of the entries is not checked.
  for (const char* entry : {
           "\n    -h, --help          Display this message\n",
           "\n        --ignored       Run only ignored tests\n",
           "\n        --include-ignored \n                        Run ignored and not ignored "
           "tests\n",
           "\n        --no-capture    don't capture stdout/stderr of each task, allow\n"
           "                        printing directly\n",
           "\n        --test-threads n_threads\n"
           "                        Number of threads used for running tests in parallel\n",
           "\n    -q, --quiet         Display one character per test instead of one line.\n"
           "                        Alias to --format=terse\n",
           "\n        --color auto|always|never\n"
           "                        Configure coloring of output:\n"
           "                        auto = colorize if stdout is a tty and tests are run\n"
           "                        on serially (default);\n"
           "                        always = always colorize output;\n"
           "                        never = never colorize output;\n",
           "\n\n\nThe FILTER string is tested against the name of all tests, and only those\n",
       }) {
    vesk::expect_contains(help, entry, "missing entry");
  }
  // The listed spelling `--no-capture` does not contain `--nocapture`, so the entry above cannot
  // set off this search.
  vesk::expect_eq(help.find("--nocapture"), std::string::npos, "the hidden option is listed");
  vesk::expect_ends_with(help, "\n");
}

// Fixes where help stands in the order of checks: `--format=bogus` alone is a validation error,
// yet `--help` overrides it, while an unknown option name is still refused. Names are therefore
// judged before help is answered, and values after it.
VESK_TEST(ignores_other_values_but_not_unknown_options) {
  const ProcessResult help = run_runner(gemm_program(), {"--help", "--format=bogus"});
  vesk::expect_eq(help.exit_status, 0, help.describe_end());
  vesk::expect_starts_with(help.out, "Usage: ");
  // Comparing with the earlier output also shows that the ignored `--format` value left no trace
  // in the help text.
  vesk::expect_eq(run_runner(gemm_program(), {"-h"}).out, help.out);

  const ProcessResult bogus = run_runner(gemm_program(), {"--help", "--bogus"});
  vesk::expect_eq(bogus.exit_status, 101, bogus.describe_end());
  vesk::expect_eq(bogus.out, "");
  vesk::expect_eq(bogus.err, "error: Unrecognized option: 'bogus'\n");
}

}  // namespace
}  // namespace help

namespace {

// A row of the tables below. `label` and `message` point at string literals, so copies of a row
// stay valid once the table is gone; a pointer into a temporary string would not.
struct OptionErrorCase {
  const char* label;
  std::vector<std::string> args;
  // Rows that pass `-Z` use unstable_environment(), because without the bootstrap variable `-Z`
  // itself is refused and that error would replace the expected one.
  Env env;
  const char* message;  // after "error: ", without the line end
};

// Errors in the shape of the command line: unknown names, missing or unwanted values, and repeats.
// Values are not judged here, so `--color auto --color never` fails although both values are
// valid.
std::vector<OptionErrorCase> scanning_errors() {
  // In `-qx` the known flag `q` is taken and only `x` is reported. Repeats count per option and
  // not per spelling, so `-h --help` is a duplicate, reported under the long name; `Z` is reported
  // by its letter.
  return {OptionErrorCase{"unknown_long",
                          {"--frobnicate"},
                          runner_environment(),
                          "Unrecognized option: 'frobnicate'"},
          OptionErrorCase{
              "unknown_in_short_group", {"-qx"}, runner_environment(), "Unrecognized option: 'x'"},
          OptionErrorCase{"value_on_flag",
                          {"--list=yes"},
                          runner_environment(),
                          "Option 'list' does not take an argument"},
          OptionErrorCase{"missing_value",
                          {"--test-threads"},
                          runner_environment(),
                          "Argument to option 'test-threads' missing"},
          OptionErrorCase{"duplicate_color",
                          {"--color", "auto", "--color", "never"},
                          runner_environment(),
                          "Option 'color' given more than once"},
          OptionErrorCase{"duplicate_help_by_both_names",
                          {"-h", "--help"},
                          runner_environment(),
                          "Option 'help' given more than once"},
          OptionErrorCase{"duplicate_quiet",
                          {"-q", "-q"},
                          runner_environment(),
                          "Option 'quiet' given more than once"},
          OptionErrorCase{"duplicate_z",
                          {"-Z", "unstable-options", "-Zunstable-options"},
                          unstable_environment(),
                          "Option 'Z' given more than once"}};
}

// These command lines have the right shape, but a value or a combination of options is refused. A
// new row must scan without error, or it tests the scanner instead.
std::vector<OptionErrorCase> validation_errors() {
  // `--test-threads --list` takes `--list` as the value, hence the invalid digit instead of a
  // missing argument. 18446744073709551616 is 2 to the power of 64, one more than a 64-bit
  // unsigned integer holds. Zero parses as a number and gets a message of its own, and an empty
  // color leaves nothing after "was".
  return {
      OptionErrorCase{
          "threads_value_is_next_option",
          {"--test-threads", "--list"},
          runner_environment(),
          "argument for --test-threads must be a number > 0 (error: invalid digit found in "
          "string)"},
      OptionErrorCase{"threads_zero",
                      {"--test-threads", "0"},
                      runner_environment(),
                      "argument for --test-threads must not be 0"},
      OptionErrorCase{"threads_empty",
                      {"--test-threads="},
                      runner_environment(),
                      "argument for --test-threads must be a number > 0 (error: cannot parse "
                      "integer from empty string)"},
      OptionErrorCase{"threads_overflow",
                      {"--test-threads", "18446744073709551616"},
                      runner_environment(),
                      "argument for --test-threads must be a number > 0 (error: number too "
                      "large to fit in target type)"},
      OptionErrorCase{"color_empty",
                      {"--color="},
                      runner_environment(),
                      "argument for --color must be auto, always, or never (was )"},
      OptionErrorCase{"format_unknown",
                      {"--format", "bogus"},
                      runner_environment(),
                      "argument for --format must be pretty, terse, json or junit (was bogus)"},
      OptionErrorCase{"ignored_both_ways",
                      {"--include-ignored", "--ignored"},
                      runner_environment(),
                      "the options --include-ignored and --ignored are mutually exclusive"},
      OptionErrorCase{"z_with_other_value",
                      {"-Z", "foo"},
                      unstable_environment(),
                      "Unrecognized option to `Z`"},
      OptionErrorCase{"shuffle_seed_not_a_number",
                      {"-Z", "unstable-options", "--shuffle-seed", "abc"},
                      unstable_environment(),
                      "argument for --shuffle-seed must be a number (error: invalid digit found "
                      "in string)"}};
}

// Standard error is compared as a whole, so a second line or a backtrace note fails the case. The
// prefix and the line end are added here and must stay out of the table.
void expect_one_error_line(const OptionErrorCase& error_case) {
  const ProcessResult result = run_runner(gemm_program(), error_case.args, error_case.env);
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.out, "");
  vesk::expect_eq(result.err, std::string("error: ") + error_case.message + "\n");
}

}  // namespace

namespace option_error {
namespace {

// The two tables of the scanner's and of the validation's errors, each a family of its own.
VESK_TEST_EACH(scanning_writes_one_error_line_and_nothing_else, labelled(scanning_errors()),
               error_case) {
  expect_one_error_line(error_case);
}

VESK_TEST_EACH(validation_writes_one_error_line_and_nothing_else, labelled(validation_errors()),
               error_case) {
  expect_one_error_line(error_case);
}

// The wording of refusals outside the unstable mode is ours to choose; what must hold is one
// error line naming the refused thing and how to enable it.
VESK_TEST(unstable_refusals_name_the_option_and_the_mode) {
  // The second string of each pair ends with the quote that closes the name in the message. That
  // keeps `shuffle"` from matching a message about `shuffle-seed"`, which a bare `shuffle` would
  // do.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--format=json"}, "json\""},
      {{"--format", "junit"}, "junit\""},
      {{"--force-run-in-process"}, "force-run-in-process\""},
      {{"--exclude-should-panic"}, "exclude-should-panic\""},
      {{"--fail-fast"}, "fail-fast\""},
      {{"--report-time"}, "report-time\""},
      {{"--ensure-time"}, "ensure-time\""},
      {{"--shuffle"}, "shuffle\""},
      {{"--shuffle-seed", "5"}, "shuffle-seed\""},
      {{"--shuffle", "--fail-fast"}, "fail-fast\""},  // the earlier option in table order
  };
  for (const auto& [args, named] : cases) {
    auto note = vesk::context(args[0]);
    const ProcessResult result = run_runner(gemm_program(), args);
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
    vesk::expect_eq(result.out, "");
    vesk::expect_starts_with(result.err, "error: ");
    vesk::expect_contains(result.err, named);
    vesk::expect_contains(result.err, "-Z unstable-options");
    // The count alone does not show that the line is finished; the check for the final line break
    // below adds that.
    vesk::expect_eq(split_lines(result.err).size(), 1U, result.err);
    vesk::expect_ends_with(result.err, "\n");
  }
}

// The same two arguments are accepted once `VESK_BOOTSTRAP` is 1, as the shuffle seed test further
// down relies on.
VESK_TEST(unstable_mode_needs_the_bootstrap_variable) {
  const ProcessResult result = run_runner(gemm_program(), {"-Z", "unstable-options"});
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.out, "");
  vesk::expect_starts_with(result.err, "error: ");
  vesk::expect_contains(result.err, "`Z`");
  vesk::expect_eq(split_lines(result.err).size(), 1U, result.err);
}

}  // namespace
}  // namespace option_error

namespace {

// Fatal environment values stop the runner through the runtime's failure report on the main
// thread, before any report text.
void expect_runner_stop(const ProcessResult& result, const std::string& message) {
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.out, "");
  // `<TID>` is the placeholder that normalise_thread_ids leaves, so the text must be normalised
  // before it is matched. The path may not begin with a slash, which rejects absolute source
  // paths. `[^]*` also takes line breaks, which `.` would not, so the group captures all the rest
  // of the report.
  static const std::regex report(
      "\nthread 'main' \\(<TID>\\) panicked at [^/\n][^\n]*:[0-9]+:[0-9]+:\n([^]*)");
  std::smatch match;
  // The match results hold iterators into this string, so it needs a name and must outlive
  // `match`.
  const std::string err = normalise_thread_ids(result.err);
  // regex_match has to cover the whole text, so output ahead of the report's opening line break is
  // a failure too.
  VESK_CHECK(std::regex_match(err, match, report), err);
  // The captured rest must equal the message and the note exactly, which rules out a second report
  // after the first.
  vesk::expect_eq(match[1].str(), message + "\n" + backtrace_note);
}

}  // namespace

namespace fatal_environment {
namespace {

VESK_TEST(malformed_thread_count_stops_the_run) {
  // A variable that is set but empty is malformed, not absent. Blanks are not skipped, so " 2" is
  // refused, and a sign needs digits: "+" fails here while "+2" is accepted in the next test. The
  // last value overflows 64 bits.
  for (const char* value : {"0", "", "abc", "-1", "+", " 2", "18446744073709551616"}) {
    auto note = vesk::context("VESK_TEST_THREADS=", value);
    const ProcessResult result =
        run_runner(gemm_program(), {}, runner_environment({{"VESK_TEST_THREADS", value}}));
    // The value is quoted unchanged, so the empty one gives two backquotes with nothing between
    // them.
    expect_runner_stop(
        result, std::string("VESK_TEST_THREADS is `") + value + "`, should be a positive integer.");
  }
}

VESK_TEST(thread_count_variable_is_unread_when_not_needed) {
  // In the first row the option already settles the thread count, so the malformed "abc" does no
  // harm. The last row is a valid count with an explicit sign.
  const std::vector<std::pair<std::vector<std::string>, Env>> runs = {
      {{"--test-threads", "1"}, runner_environment({{"VESK_TEST_THREADS", "abc"}})},
      {{}, runner_environment({{"VESK_TEST_THREADS", "\xff"}})},  // not UTF-8: absent
      {{}, runner_environment({{"VESK_TEST_THREADS", "+2"}})},
  };
  for (const auto& [args, env] : runs) {
    // An Env value is optional, hence value_or. `at` throws when the key is absent, so each row
    // has to set the variable.
    auto note = vesk::context("VESK_TEST_THREADS=", env.at("VESK_TEST_THREADS").value_or(""));
    const ProcessResult result = run_runner(gemm_program(), args, env);
    vesk::expect_eq(result.exit_status, 0, result.describe_end() + "\n" + result.err);
    // One golden file serves all rows, so the thread count must not show in the normalised output.
    expect_golden(normalise(result.out), e2e_golden("gemm_pass.txt"));
  }
}

VESK_TEST(malformed_shuffle_seed_stops_only_in_the_unstable_mode) {
  // No `--shuffle` is passed: the unstable mode alone is enough for the seed variable to be read
  // and refused.
  const ProcessResult unstable =
      run_runner(gemm_program(), {"-Z", "unstable-options"},
                 runner_environment({{"VESK_BOOTSTRAP", "1"}, {"VESK_TEST_SHUFFLE_SEED", "abc"}}));
  expect_runner_stop(unstable, "VESK_TEST_SHUFFLE_SEED is `abc`, should be a number.");

  // The same bad seed without `-Z` must leave an ordinary passing run.
  const ProcessResult stable =
      run_runner(gemm_program(), {}, runner_environment({{"VESK_TEST_SHUFFLE_SEED", "abc"}}));
  vesk::expect_eq(stable.exit_status, 0, stable.describe_end());
  expect_golden(normalise(stable.out), e2e_golden("gemm_pass.txt"));
}

VESK_TEST(malformed_time_variables_stop_the_run) {
  // The rows fail at successive steps. "100" has no comma, so there are not two numbers. "a,5"
  // fails on its first number, and "5," on its empty second one, which is why that message ends
  // after "got ". "200,100" parses, but the warn time 200 is above the critical time 100.
  const std::vector<std::tuple<const char*, const char*, std::string>> cases = {
      {"VESK_TEST_TIME_UNIT", "100",
       "Duration variable VESK_TEST_TIME_UNIT expected to have 2 numbers separated by comma, "
       "but got 100"},
      {"VESK_TEST_TIME_UNIT", "a,5",
       "Duration value in variable VESK_TEST_TIME_UNIT is expected to be a number, but got a"},
      {"VESK_TEST_TIME_INTEGRATION", "5,",
       "Duration value in variable VESK_TEST_TIME_INTEGRATION is expected to be a number, but "
       "got "},
      {"VESK_TEST_TIME_DOC", "200,100",
       "Test execution warn time should be less or equal to the critical time"},
  };
  for (const auto& [variable, value, message] : cases) {
    auto note = vesk::context(variable, "=", value);
    const ProcessResult result =
        run_runner(gemm_program(), {"-Z", "unstable-options", "--report-time"},
                   runner_environment({{"VESK_BOOTSTRAP", "1"}, {variable, value}}));
    expect_runner_stop(result, message);
  }
}

}  // namespace
}  // namespace fatal_environment

namespace process {
namespace {

VESK_TEST(non_utf8_argument_ends_with_status_101_before_any_test) {
  // Three ways to break UTF-8: a byte that never occurs in it, a two-byte lead followed by `(`
  // instead of a continuation byte, and a three-byte sequence cut after two bytes. The `(` also
  // ends the hex escape, which would otherwise swallow the `e` of "ections".
  for (const char* argument : {"\xff", "bij\xc3(ections", "--logfile=\xe2\x82"}) {
    auto note = vesk::context("argument ", argument);
    const ProcessResult result = run_runner(gemm_program(), {argument});
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
    vesk::expect_eq(result.out, "");
    // The wording is left open; only silence is a failure.
    vesk::expect_ne(result.err, "");
  }
}

// Calls run_process directly because the target of standard output is set in ProcessOptions. The
// environment has to be filled in here as well, so that these runs match the ones made through
// run_runner.
ProcessResult run_with_stdout(StdoutTarget target, std::vector<std::string> args) {
  ProcessOptions options;
  options.args = std::move(args);
  options.env = runner_environment();
  options.stdout_target = target;
  return run_process(gemm_program(), options);
}

VESK_TEST(closed_or_null_standard_output_still_runs_and_succeeds) {
  // A closed descriptor is held to the same result as /dev/null: status 0 and no error line,
  // unlike the failing writes in the next test.
  for (const StdoutTarget target : {StdoutTarget::Closed, StdoutTarget::DevNull}) {
    auto note = vesk::context(target == StdoutTarget::Closed ? "closed" : "/dev/null");
    // The first element spells out its type because the loop deduces the list's type from it; a
    // bare `{"--list"}` has no type to deduce from.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--list"}, {"--help"}}) {
      auto args_note = vesk::context("arguments ", args);
      const ProcessResult result = run_with_stdout(target, args);
      vesk::expect_eq(result.exit_status, 0, result.describe_end());
      vesk::expect_eq(result.err, "");
    }
  }
}

// A failed report write is an error line and status 101 in run and list modes alike.
VESK_TEST(unwritable_standard_output_is_an_io_error) {
  // The descriptions are the Linux texts for error numbers 28 (ENOSPC) and 32 (EPIPE).
  const std::vector<std::pair<StdoutTarget, std::string>> targets = {
      {StdoutTarget::DevFull, "No space left on device (os error 28)"},
      {StdoutTarget::BrokenPipe, "Broken pipe (os error 32)"},
  };
  for (const auto& [target, description] : targets) {
    auto note = vesk::context(description);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--list"}, {"-q"}, {"--test-threads", "1"}}) {
      auto args_note = vesk::context("arguments ", args);
      const ProcessResult result = run_with_stdout(target, args);
      // Writing to a broken pipe raises SIGPIPE, which kills a process by default. The runner must
      // get the write error instead and exit by itself, so a death by signal is reported first,
      // under its own message.
      VESK_EXPECT(!result.signal.has_value(), "killed by " + result.describe_end());
      vesk::expect_eq(result.exit_status, 101, result.describe_end());
      // The words "when listing tests" are expected even for the runs that list nothing.
      vesk::expect_eq(result.err, "error: io error when listing tests: " + description + "\n");
    }
  }
}

// Needs `-Z` and the unstable environment, which run_with_stdout does not offer, so the options
// are built here.
VESK_TEST(junit_header_fails_on_full_device) {
  ProcessOptions options;
  options.args = {"-Z", "unstable-options", "--format", "junit"};
  options.env = unstable_environment();
  options.stdout_target = StdoutTarget::DevFull;
  const ProcessResult result = run_process(gemm_program(), options);
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.err,
                  "error: io error when listing tests: No space left on device (os error 28)\n");
}

}  // namespace
}  // namespace process
}  // namespace process_boundary
