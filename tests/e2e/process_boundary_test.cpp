// The self-test executable as a process: help, option errors, fatal environment values, odd
// standard outputs, and the exit status of each.
#include <gtest/gtest.h>

#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/e2e.hpp"

namespace vesk::test_support {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

const char* const backtrace_note =
    "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";

TEST(GemmHelp, PrintsUsageOptionsAndClosingTextWithStatusZero) {
  const ProcessResult result = run_runner(gemm_program(), {"--help"});
  EXPECT_EQ(result.exit_status, 0) << result.describe_end();
  EXPECT_EQ(result.err, "");
  const std::string& help = result.out;
  EXPECT_TRUE(
      help.starts_with("Usage: " + gemm_program() + " [OPTIONS] [FILTERS...]\n\nOptions:\n"))
      << help;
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
    EXPECT_NE(help.find(entry), std::string::npos) << "missing entry:\n" << entry;
  }
  EXPECT_EQ(help.find("--nocapture"), std::string::npos) << "the hidden option is listed";
  EXPECT_TRUE(help.ends_with("\n"));
}

TEST(GemmHelp, IgnoresOtherValuesButNotUnknownOptions) {
  const ProcessResult help = run_runner(gemm_program(), {"--help", "--format=bogus"});
  EXPECT_EQ(help.exit_status, 0) << help.describe_end();
  EXPECT_TRUE(help.out.starts_with("Usage: "));
  EXPECT_EQ(run_runner(gemm_program(), {"-h"}).out, help.out);

  const ProcessResult bogus = run_runner(gemm_program(), {"--help", "--bogus"});
  EXPECT_EQ(bogus.exit_status, 101) << bogus.describe_end();
  EXPECT_EQ(bogus.out, "");
  EXPECT_EQ(bogus.err, "error: Unrecognized option: 'bogus'\n");
}

struct OptionErrorCase {
  const char* label;
  std::vector<std::string> args;
  Env env;
  const char* message;  // after "error: ", without the line end
};

void PrintTo(const OptionErrorCase& error_case, std::ostream* out) {
  *out << error_case.label;
}

class GemmOptionError : public testing::TestWithParam<OptionErrorCase> {};

TEST_P(GemmOptionError, WritesOneErrorLineAndNothingElse) {
  const OptionErrorCase& error_case = GetParam();
  const ProcessResult result = run_runner(gemm_program(), error_case.args, error_case.env);
  EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string("error: ") + error_case.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Scanning, GemmOptionError,
    testing::Values(OptionErrorCase{"unknown_long",
                                    {"--frobnicate"},
                                    runner_environment(),
                                    "Unrecognized option: 'frobnicate'"},
                    OptionErrorCase{"unknown_in_short_group",
                                    {"-qx"},
                                    runner_environment(),
                                    "Unrecognized option: 'x'"},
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
                                    "Option 'Z' given more than once"}),
    CaseLabel());

INSTANTIATE_TEST_SUITE_P(
    Validation, GemmOptionError,
    testing::Values(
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
                        "in string)"}),
    CaseLabel());

// The wording of refusals outside the unstable mode is ours to choose; what must hold is one
// error line naming the refused thing and how to enable it.
TEST(GemmOptionError, UnstableRefusalsNameTheOptionAndTheMode) {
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
    const ProcessResult result = run_runner(gemm_program(), args);
    EXPECT_EQ(result.exit_status, 101) << args[0] << ": " << result.describe_end();
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_TRUE(result.err.starts_with("error: ")) << result.err;
    EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("-Z unstable-options"), std::string::npos) << result.err;
    EXPECT_EQ(split_lines(result.err).size(), 1u) << result.err;
    EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
  }
}

TEST(GemmOptionError, UnstableModeNeedsTheBootstrapVariable) {
  const ProcessResult result = run_runner(gemm_program(), {"-Z", "unstable-options"});
  EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("error: ")) << result.err;
  EXPECT_NE(result.err.find("`Z`"), std::string::npos) << result.err;
  EXPECT_EQ(split_lines(result.err).size(), 1u) << result.err;
}

// Fatal environment values stop the runner through the runtime's failure report on the main
// thread, before any report text.
void expect_runner_stop(const ProcessResult& result, const std::string& message) {
  EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  EXPECT_EQ(result.out, "");
  static const std::regex report(
      "\nthread 'main' \\(<TID>\\) panicked at [^/\n][^\n]*:[0-9]+:[0-9]+:\n([^]*)");
  std::smatch match;
  const std::string err = normalise_thread_ids(result.err);
  ASSERT_TRUE(std::regex_match(err, match, report)) << err;
  EXPECT_EQ(match[1].str(), message + "\n" + backtrace_note);
}

TEST(GemmFatalEnvironment, MalformedThreadCountStopsTheRun) {
  for (const char* value : {"0", "", "abc", "-1", "+", " 2", "18446744073709551616"}) {
    const ProcessResult result =
        run_runner(gemm_program(), {}, runner_environment({{"VESK_TEST_THREADS", value}}));
    expect_runner_stop(
        result, std::string("VESK_TEST_THREADS is `") + value + "`, should be a positive integer.");
  }
}

TEST(GemmFatalEnvironment, ThreadCountVariableIsUnreadWhenNotNeeded) {
  const std::vector<std::pair<std::vector<std::string>, Env>> runs = {
      {{"--test-threads", "1"}, runner_environment({{"VESK_TEST_THREADS", "abc"}})},
      {{}, runner_environment({{"VESK_TEST_THREADS", "\xff"}})},  // not UTF-8: absent
      {{}, runner_environment({{"VESK_TEST_THREADS", "+2"}})},
  };
  for (const auto& [args, env] : runs) {
    const ProcessResult result = run_runner(gemm_program(), args, env);
    EXPECT_EQ(result.exit_status, 0) << result.describe_end() << "\n" << result.err;
    EXPECT_GOLDEN(normalise(result.out), e2e_golden("gemm_pass.txt"));
  }
}

TEST(GemmFatalEnvironment, MalformedShuffleSeedStopsOnlyInTheUnstableMode) {
  const ProcessResult unstable =
      run_runner(gemm_program(), {"-Z", "unstable-options"},
                 runner_environment({{"VESK_BOOTSTRAP", "1"}, {"VESK_TEST_SHUFFLE_SEED", "abc"}}));
  expect_runner_stop(unstable, "VESK_TEST_SHUFFLE_SEED is `abc`, should be a number.");

  const ProcessResult stable =
      run_runner(gemm_program(), {}, runner_environment({{"VESK_TEST_SHUFFLE_SEED", "abc"}}));
  EXPECT_EQ(stable.exit_status, 0) << stable.describe_end();
  EXPECT_GOLDEN(normalise(stable.out), e2e_golden("gemm_pass.txt"));
}

TEST(GemmFatalEnvironment, MalformedTimeVariablesStopTheRun) {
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
    const ProcessResult result =
        run_runner(gemm_program(), {"-Z", "unstable-options", "--report-time"},
                   runner_environment({{"VESK_BOOTSTRAP", "1"}, {variable, value}}));
    expect_runner_stop(result, message);
  }
}

TEST(GemmProcess, NonUtf8ArgumentEndsWithStatus101BeforeAnyTest) {
  for (const char* argument : {"\xff", "bij\xc3(ections", "--logfile=\xe2\x82"}) {
    const ProcessResult result = run_runner(gemm_program(), {argument});
    EXPECT_EQ(result.exit_status, 101) << result.describe_end();
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
}

ProcessResult run_with_stdout(StdoutTarget target, std::vector<std::string> args) {
  ProcessOptions options;
  options.args = std::move(args);
  options.env = runner_environment();
  options.stdout_target = target;
  return run_process(gemm_program(), options);
}

TEST(GemmProcess, ClosedOrNullStandardOutputStillRunsAndSucceeds) {
  for (const StdoutTarget target : {StdoutTarget::Closed, StdoutTarget::DevNull}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--list"}, {"--help"}}) {
      const ProcessResult result = run_with_stdout(target, args);
      EXPECT_EQ(result.exit_status, 0) << result.describe_end();
      EXPECT_EQ(result.err, "");
    }
  }
}

// A failed report write is an error line and status 101 in run and list modes alike.
TEST(GemmProcess, UnwritableStandardOutputIsAnIoError) {
  const std::vector<std::pair<StdoutTarget, std::string>> targets = {
      {StdoutTarget::DevFull, "No space left on device (os error 28)"},
      {StdoutTarget::BrokenPipe, "Broken pipe (os error 32)"},
  };
  for (const auto& [target, description] : targets) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--list"}, {"-q"}, {"--test-threads", "1"}}) {
      const ProcessResult result = run_with_stdout(target, args);
      EXPECT_EQ(result.signal, std::nullopt) << "killed by " << result.describe_end();
      EXPECT_EQ(result.exit_status, 101) << result.describe_end();
      EXPECT_EQ(result.err, "error: io error when listing tests: " + description + "\n");
    }
  }
}

TEST(GemmProcess, JunitHeaderFailsOnFullDevice) {
  ProcessOptions options;
  options.args = {"-Z", "unstable-options", "--format", "junit"};
  options.env = unstable_environment();
  options.stdout_target = StdoutTarget::DevFull;
  const ProcessResult result = run_process(gemm_program(), options);
  EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  EXPECT_EQ(result.err,
            "error: io error when listing tests: No space left on device (os error 28)\n");
}

}  // namespace
}  // namespace vesk::test_support
