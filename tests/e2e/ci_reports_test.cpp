// The reports CI servers read, from an executable that allows unstable options: the TAP stream and
// the JUnit document compared whole and read back by their consumers' rules, and the GitHub
// workflow commands beside an unbroken machine-readable stream.
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace ci_reports {
namespace {

using namespace vesk;
using namespace vesk::test_support;

const std::string fixture = fixture_program("fixture_ci_reports");
const std::string fixture_source = "tests/fixtures/fixture_ci_reports.cpp";

ProcessResult run_fixture(
    std::vector<std::string> args,
    std::map<std::string, std::optional<std::string>> env = runner_environment()) {
  args.insert(args.end(), {"--test-threads", "1"});
  return run_runner(fixture, std::move(args), std::move(env));
}

VESK_TEST(tap_stream_is_whole_and_parses) {
  const ProcessResult result = run_fixture({"--format", "tap"});
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.err, "");
  expect_golden(normalise_thread_ids(result.out),
                e2e_golden("ci_reports_tap.txt").at(fixture_source));
  // What a TAP consumer reads of it: each point, its directive, and the failures' YAML.
  expect_golden(tap_reading(result.out), e2e_golden("ci_reports_tap_reading.txt"));
}

// A run the timeout ends still closes its stream with a plan that matches its lines.
VESK_TEST(tap_stream_ended_by_a_timeout_is_complete) {
  const ProcessResult result =
      run_runner(fixture_program("fixture_hang"),
                 {"--format", "tap", "--timeout", "0.5", "--test-threads", "1"});
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(tap_reading(result.out),
                  "1 not ok\n"
                  "  message: test timed out after 0.5 seconds "
                  "(tests/fixtures/fixture_hang.cpp:48)\n"
                  "plan 1..1\n");
  vesk::expect_contains(result.out, "\n# 2 tests not run\n1..1\n");
}

VESK_TEST(junit_document_has_what_ci_servers_show) {
  const ProcessResult result = run_fixture({"--format", "junit"});
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.err, "");
  expect_golden(normalise_thread_ids(normalise_junit_times(result.out)),
                e2e_golden("ci_reports_junit.txt").at(fixture_source));
  expect_valid_junit(result.out);
}

// Every test that ran has its measured time without --report-time; only the ignored one, which
// never ran, has "0".
VESK_TEST(junit_times_are_measured_without_report_time) {
  const ProcessResult result = run_fixture({"--format", "junit"});
  std::size_t zero_times = 0;
  for (std::size_t at = result.out.find("time=\"0\""); at != std::string::npos;
       at = result.out.find("time=\"0\"", at + 1)) {
    ++zero_times;
  }
  vesk::expect_eq(zero_times, 1U, result.out);
}

const std::string fails_a_check_command =
    "::error file=tests/fixtures/fixture_ci_reports.cpp,line=17,title=ci%3A%3Afails_a_check::"
    "thread 'ci::fails_a_check' (<TID>) panicked at <AT:(text, >:"
    "%0Aassertion `left == right` failed: the text, as typed%0A  left: \"a, b: 100%25 "
    "\\\"done\\\" <now> & # then\\r\\nmore\"%0A right: \"\"%0Anote: run with `VESK_BACKTRACE=1` "
    "environment variable to display a backtrace\n";
const std::string fails_differently_command =
    "::error file=tests/fixtures/fixture_ci_reports.cpp,line=21,title=ci%3A%3Afails_differently::"
    "panic did not contain expected string%0A      panic message: \"assertion `left == right` "
    "failed: bang\\n  left: 1\\n right: 2\"%0A expected substring: \"kaboom\"\n";

struct AnnotationCase {
  const char* label;
  std::vector<std::string> args;
  std::optional<std::string> github_actions;
};

// On standard error, so the JSON stream on standard output stays whole.
const std::vector<AnnotationCase> annotation_cases{
    {"github_actions_true", {"--format", "json"}, "true"},
    {"option", {"--format", "json", "--github-annotations"}, std::nullopt},
    {"option_with_tap", {"--format", "tap", "--github-annotations"}, "false"},
};

VESK_TEST_EACH(annotations_go_beside_the_report, labelled(annotation_cases), c) {
  const ProcessResult result =
      run_fixture(c.args, runner_environment({{"GITHUB_ACTIONS", c.github_actions}}));
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(
      normalise_thread_ids(result.err),
      resolve_locations(fails_a_check_command, fixture_source) + fails_differently_command);
  if (c.args[1] == "json") expect_every_line_is_json(result.out);
}

VESK_TEST(no_annotations_unless_asked) {
  const ProcessResult result = run_fixture({}, runner_environment({{"GITHUB_ACTIONS", "1"}}));
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.err, "");
}

// The self-test writes none, under GitHub's runners too, and knows neither the option nor TAP.
VESK_TEST(self_test_is_unchanged) {
  const ProcessResult run =
      run_runner(gemm_program(), {}, runner_environment({{"GITHUB_ACTIONS", "true"}}));
  vesk::expect_eq(run.exit_status, 0, run.describe_end());
  vesk::expect_eq(run.err, "");
  const ProcessResult tap =
      run_runner(gemm_program(), {"-Zunstable-options", "--format", "tap"}, unstable_environment());
  vesk::expect_eq(tap.exit_status, 101, tap.describe_end());
  vesk::expect_eq(tap.err,
                  "error: argument for --format must be pretty, terse, json or junit (was tap)\n");
  const ProcessResult option =
      run_runner(gemm_program(), {"--github-annotations"}, runner_environment());
  vesk::expect_eq(option.exit_status, 101, option.describe_end());
  vesk::expect_eq(option.err, "error: Unrecognized option: 'github-annotations'\n");
}

}  // namespace
}  // namespace ci_reports
