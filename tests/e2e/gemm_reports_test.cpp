// The self-test executable's human-readable reports and listings, compared whole.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace gemm_reports {
namespace {

using namespace vesk;
using namespace vesk::test_support;

// Runs the self-test executable with chosen arguments and environment and compares what it prints
// with golden files. Three tables of rows feed one shared checker, which requires exit status 0,
// an empty standard error and matching normalised output; rows that name the same golden file
// state that their options lead to the same text. The tests after the tables pass --logfile, which
// puts a warning on standard error, so they start the program themselves and check the log's
// contents or the way the run ends.
struct ReportCase {
  const char* label;
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;
  const char* expected_file;
};

// Each table's tests write exactly the expected text.
void writes_exactly_the_expected_text(const ReportCase& report_case) {
  const ProcessResult result = run_runner(gemm_program(), report_case.args, report_case.env);
  // The message carries standard error too, so a run that ends badly shows what the program said
  // and not just a wrong status.
  vesk::expect_eq(result.exit_status, 0, result.describe_end() + "\n" + result.err);
  // This rules out rows that use --logfile, since its deprecation warning goes to standard error.
  vesk::expect_eq(result.err, "");
  // Times differ from run to run, so the output is normalised before it is compared; the rest of
  // the text must match the golden file.
  expect_golden(normalise(result.out), e2e_golden(report_case.expected_file));
}

// The same passing run whichever way the test is selected, threaded or captured.
const std::vector<ReportCase> passing_runs_cases = {
    {"default", {}, runner_environment(), "gemm_pass.txt"},
    {"one_thread", {"--test-threads", "1"}, runner_environment(), "gemm_pass.txt"},
    {"threads_plus_sign", {"--test-threads=+4"}, runner_environment(), "gemm_pass.txt"},
    {"threads_variable", {}, runner_environment({{"VESK_TEST_THREADS", "1"}}), "gemm_pass.txt"},
    {"substring_filter", {"bijections"}, runner_environment(), "gemm_pass.txt"},
    {"empty_filter", {""}, runner_environment(), "gemm_pass.txt"},
    {"exact_filter",
     {"--exact", "tests::amp_block_layouts_are_bijections"},
     runner_environment(),
     "gemm_pass.txt"},
    {"include_ignored", {"--include-ignored"}, runner_environment(), "gemm_pass.txt"},
    {"bench_and_test", {"--bench", "--test"}, runner_environment(), "gemm_pass.txt"},
    {"explicit_pretty_beats_quiet",
     {"-q", "--format", "pretty"},
     runner_environment(),
     "gemm_pass.txt"},
    {"no_capture", {"--no-capture"}, runner_environment(), "gemm_pass.txt"},
    {"nocapture_without_warning", {"--nocapture"}, runner_environment(), "gemm_pass.txt"},
    {"no_capture_variable",
     {},
     runner_environment({{"VESK_TEST_NOCAPTURE", "1"}}),
     "gemm_pass.txt"},
    {"color_never", {"--color", "never"}, runner_environment(), "gemm_pass.txt"},
    {"exclude_expected_failures_keeps_it",
     {"-Zunstable-options", "--exclude-should-panic"},
     unstable_environment(),
     "gemm_pass.txt"},
    {"fail_fast_passing",
     {"-Z", "unstable-options", "--fail-fast"},
     unstable_environment(),
     "gemm_pass.txt"}};

// Each row expects gemm_pass.txt, so an option that starts to change the report fails under its
// own label. For example, -q with --format pretty must give the full report here, while -q alone,
// in the next table, gives the terse one.
VESK_TEST_EACH(passing_runs, labelled(passing_runs_cases), report_case) {
  writes_exactly_the_expected_text(report_case);
}

// Rows that share a golden file state a rule together. "Bijections" and an exact "bijections" both
// miss tests::amp_block_layouts_are_bijections, one by case and the other by being only part of
// the name. With two --skip options one match is enough: "nothing" misses, "amp_" hits, and the
// test is left out. Seed 7 gives the same report from the option as from the variable.
const std::vector<ReportCase> other_runs_cases = {
    {"case_sensitive_filter", {"Bijections"}, runner_environment(), "gemm_filtered_out.txt"},
    {"exact_needs_full_name",
     {"--exact", "bijections"},
     runner_environment(),
     "gemm_filtered_out.txt"},
    {"skip_substring", {"--skip", "tests"}, runner_environment(), "gemm_filtered_out.txt"},
    {"two_skips",
     {"--skip", "nothing", "--skip", "amp_"},
     runner_environment(),
     "gemm_filtered_out.txt"},
    {"only_ignored", {"--ignored"}, runner_environment(), "gemm_filtered_out.txt"},
    {"double_dash_makes_a_filter", {"--", "--list"}, runner_environment(), "gemm_filtered_out.txt"},
    {"bench_only", {"--bench"}, runner_environment(), "gemm_bench_ignored.txt"},
    {"quiet", {"-q"}, runner_environment(), "gemm_pass_terse.txt"},
    {"terse", {"--format", "terse"}, runner_environment(), "gemm_pass_terse.txt"},
    {"show_output", {"--show-output"}, runner_environment(), "gemm_show_output.txt"},
    {"shuffle_seed",
     {"-Z", "unstable-options", "--shuffle-seed", "7"},
     unstable_environment(),
     "gemm_shuffle_seed_7.txt"},
    {"shuffle_seed_variable",
     {"-Z", "unstable-options"},
     runner_environment({{"VESK_BOOTSTRAP", "1"}, {"VESK_TEST_SHUFFLE_SEED", "7"}}),
     "gemm_shuffle_seed_7.txt"},
    {"report_time",
     {"-Z", "unstable-options", "--report-time"},
     unstable_environment(),
     "gemm_report_time.txt"},
    {"ensure_time_equal_limits",
     {"-Z", "unstable-options", "--ensure-time"},
     runner_environment({{"VESK_BOOTSTRAP", "1"}, {"VESK_TEST_TIME_UNIT", "100,100"}}),
     "gemm_report_time.txt"}};

// A run whose filters leave no test must still exit with status 0, because the shared checker
// accepts no other status.
VESK_TEST_EACH(other_runs, labelled(other_runs_cases), report_case) {
  writes_exactly_the_expected_text(report_case);
}

// Listing has fewer shapes than running: -q gives the same text as --format=terse, and junit falls
// back to the pretty listing. The value "zero" is no valid thread count, yet the listing must
// succeed with nothing on standard error, which shows that the variable plays no part when tests
// are only listed.
const std::vector<ReportCase> listings_cases = {
    {"pretty", {"--list"}, runner_environment(), "gemm_list_pretty.txt"},
    {"terse", {"--list", "--format=terse"}, runner_environment(), "gemm_list_terse.txt"},
    {"quiet", {"--list", "-q"}, runner_environment(), "gemm_list_terse.txt"},
    {"junit_lists_like_pretty",
     {"-Z", "unstable-options", "--list", "--format", "junit"},
     unstable_environment(),
     "gemm_list_pretty.txt"},
    {"nothing_selected", {"--list", "nothing"}, runner_environment(), "gemm_list_empty.txt"},
    {"malformed_threads_variable_is_not_read",
     {"--list"},
     runner_environment({{"VESK_TEST_THREADS", "zero"}}),
     "gemm_list_pretty.txt"}};

VESK_TEST_EACH(listings, labelled(listings_cases), report_case) {
  writes_exactly_the_expected_text(report_case);
}

// A deprecated option still works; its warning has no line end so later errors continue it.
VESK_TEST(log_file_holds_one_result_line_and_warns_without_line_end) {
  const TempDir dir;
  const ProcessResult result =
      run_runner(gemm_program(), {"--logfile", (dir / "log.txt").string()});
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  // The comparison is exact, so a line end added after the warning would fail here.
  vesk::expect_eq(result.err, "warning: `--logfile` is deprecated");
  // The same golden file as for a plain run: writing a log must not change the report on standard
  // output.
  expect_golden(normalise(result.out), e2e_golden("gemm_pass.txt"));
  vesk::expect_eq(read_file(dir / "log.txt"), "ok tests::amp_block_layouts_are_bijections\n");
}

VESK_TEST(log_file_is_emptied_and_carries_the_time_when_times_are_reported) {
  const TempDir dir;
  // Earlier text is put in the log first, so a run that appended to the file would fail the
  // whole-file comparison below.
  write_file(dir / "log.txt", "old contents that must go\nand more\n");
  const ProcessResult result = run_runner(
      gemm_program(),
      {"-Z", "unstable-options", "--report-time", "--logfile", (dir / "log.txt").string()},
      unstable_environment());
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  // Unlike the plain log, this one ends its line with the test's time, which has to be normalised
  // before an exact comparison.
  vesk::expect_eq(normalise(read_file(dir / "log.txt")),
                  "ok tests::amp_block_layouts_are_bijections <N.NNNs>\n");
}

VESK_TEST(log_file_of_a_listing_logs_kind_and_name) {
  const TempDir dir;
  const ProcessResult result =
      run_runner(gemm_program(), {"--list", "--logfile", (dir / "list.txt").string()});
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  expect_golden(result.out, e2e_golden("gemm_list_pretty.txt"));
  // The log puts the kind before the name, "test tests::...", whereas the listing on standard
  // output puts it after, "tests::...: test".
  vesk::expect_eq(read_file(dir / "list.txt"), "test tests::amp_block_layouts_are_bijections\n");
}

// The log is created before any report text, so a bad path leaves standard output empty.
VESK_TEST(uncreatable_log_file_ends_the_run_before_any_report) {
  // One pass lists and the other runs the test. Both must end with the same message, which speaks
  // of listing tests even for a run.
  for (const char* mode : {"--list", "--show-output"}) {
    const ProcessResult result =
        run_runner(gemm_program(), {mode, "--logfile", "/nonexistent-dir/log.txt"});
    // Kept in a variable until the end of the pass, so that the checks below can be told apart by
    // mode.
    auto note = vesk::context(mode);
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
    vesk::expect_eq(result.out, "");
    vesk::expect_eq(result.err,
                    "warning: `--logfile` is deprecated"
                    "error: io error when listing tests: No such file or directory (os error 2)\n");
  }
}

// A log write that fails ends the run or the listing at once, like a failed report write.
VESK_TEST(failed_log_write_ends_the_run_at_once) {
  // On Linux /dev/full opens normally but fails each write with "No space left on device", so
  // these runs get past creating the log and stop at their first write to it. The expected text
  // shows how far each got: with the default threads only the header is out, with one thread the
  // test's name is already printed ahead of its result, and a listing has printed its line.
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{"--logfile", "/dev/full"}, "\nrunning 1 test\n"},
      {{"--logfile", "/dev/full", "--test-threads", "1"},
       "\nrunning 1 test\ntest tests::amp_block_layouts_are_bijections ... "},
      {{"--logfile", "/dev/full", "--list"}, "tests::amp_block_layouts_are_bijections: test\n"},
  };
  for (const auto& [args, out] : runs) {
    const ProcessResult result = run_runner(gemm_program(), args);
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
    // Compared whole, so neither a result nor a summary may follow the failed write.
    vesk::expect_eq(result.out, out);
    vesk::expect_eq(result.err,
                    "warning: `--logfile` is deprecated"
                    "error: io error when listing tests: No space left on device (os error 28)\n");
  }
}

}  // namespace
}  // namespace gemm_reports
