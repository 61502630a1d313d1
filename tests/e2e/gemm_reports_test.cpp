// The self-test executable's human-readable reports and listings, compared whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e.hpp"

namespace vesk::test_support {
namespace {

struct ReportCase {
  const char* label;
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;
  const char* expected_file;
};

void PrintTo(const ReportCase& report_case, std::ostream* out) {
  *out << report_case.label;
}

class GemmReport : public testing::TestWithParam<ReportCase> {};

TEST_P(GemmReport, WritesExactlyTheExpectedText) {
  const ReportCase& report_case = GetParam();
  const ProcessResult result = run_runner(gemm_program(), report_case.args, report_case.env);
  EXPECT_EQ(result.exit_status, 0) << result.describe_end() << "\n" << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_GOLDEN(normalise(result.out), e2e_golden(report_case.expected_file));
}

// The same passing run whichever way the test is selected, threaded or captured.
INSTANTIATE_TEST_SUITE_P(
    PassingRuns, GemmReport,
    testing::Values(
        ReportCase{"default", {}, runner_environment(), "gemm_pass.txt"},
        ReportCase{"one_thread", {"--test-threads", "1"}, runner_environment(), "gemm_pass.txt"},
        ReportCase{
            "threads_plus_sign", {"--test-threads=+4"}, runner_environment(), "gemm_pass.txt"},
        ReportCase{"threads_variable",
                   {},
                   runner_environment({{"VESK_TEST_THREADS", "1"}}),
                   "gemm_pass.txt"},
        ReportCase{"substring_filter", {"bijections"}, runner_environment(), "gemm_pass.txt"},
        ReportCase{"empty_filter", {""}, runner_environment(), "gemm_pass.txt"},
        ReportCase{"exact_filter",
                   {"--exact", "tests::amp_block_layouts_are_bijections"},
                   runner_environment(),
                   "gemm_pass.txt"},
        ReportCase{"include_ignored", {"--include-ignored"}, runner_environment(), "gemm_pass.txt"},
        ReportCase{"bench_and_test", {"--bench", "--test"}, runner_environment(), "gemm_pass.txt"},
        ReportCase{"explicit_pretty_beats_quiet",
                   {"-q", "--format", "pretty"},
                   runner_environment(),
                   "gemm_pass.txt"},
        ReportCase{"no_capture", {"--no-capture"}, runner_environment(), "gemm_pass.txt"},
        ReportCase{
            "nocapture_without_warning", {"--nocapture"}, runner_environment(), "gemm_pass.txt"},
        ReportCase{"no_capture_variable",
                   {},
                   runner_environment({{"VESK_TEST_NOCAPTURE", "1"}}),
                   "gemm_pass.txt"},
        ReportCase{"color_never", {"--color", "never"}, runner_environment(), "gemm_pass.txt"},
        ReportCase{"exclude_expected_failures_keeps_it",
                   {"-Zunstable-options", "--exclude-should-panic"},
                   unstable_environment(),
                   "gemm_pass.txt"},
        ReportCase{"fail_fast_passing",
                   {"-Z", "unstable-options", "--fail-fast"},
                   unstable_environment(),
                   "gemm_pass.txt"}),
    CaseLabel());

INSTANTIATE_TEST_SUITE_P(
    OtherRuns, GemmReport,
    testing::Values(
        ReportCase{
            "case_sensitive_filter", {"Bijections"}, runner_environment(), "gemm_filtered_out.txt"},
        ReportCase{"exact_needs_full_name",
                   {"--exact", "bijections"},
                   runner_environment(),
                   "gemm_filtered_out.txt"},
        ReportCase{
            "skip_substring", {"--skip", "tests"}, runner_environment(), "gemm_filtered_out.txt"},
        ReportCase{"two_skips",
                   {"--skip", "nothing", "--skip", "amp_"},
                   runner_environment(),
                   "gemm_filtered_out.txt"},
        ReportCase{"only_ignored", {"--ignored"}, runner_environment(), "gemm_filtered_out.txt"},
        ReportCase{"double_dash_makes_a_filter",
                   {"--", "--list"},
                   runner_environment(),
                   "gemm_filtered_out.txt"},
        ReportCase{"bench_only", {"--bench"}, runner_environment(), "gemm_bench_ignored.txt"},
        ReportCase{"quiet", {"-q"}, runner_environment(), "gemm_pass_terse.txt"},
        ReportCase{"terse", {"--format", "terse"}, runner_environment(), "gemm_pass_terse.txt"},
        ReportCase{"show_output", {"--show-output"}, runner_environment(), "gemm_show_output.txt"},
        ReportCase{"shuffle_seed",
                   {"-Z", "unstable-options", "--shuffle-seed", "7"},
                   unstable_environment(),
                   "gemm_shuffle_seed_7.txt"},
        ReportCase{"shuffle_seed_variable",
                   {"-Z", "unstable-options"},
                   runner_environment({{"VESK_BOOTSTRAP", "1"}, {"VESK_TEST_SHUFFLE_SEED", "7"}}),
                   "gemm_shuffle_seed_7.txt"},
        ReportCase{"report_time",
                   {"-Z", "unstable-options", "--report-time"},
                   unstable_environment(),
                   "gemm_report_time.txt"},
        ReportCase{
            "ensure_time_equal_limits",
            {"-Z", "unstable-options", "--ensure-time"},
            runner_environment({{"VESK_BOOTSTRAP", "1"}, {"VESK_TEST_TIME_UNIT", "100,100"}}),
            "gemm_report_time.txt"}),
    CaseLabel());

INSTANTIATE_TEST_SUITE_P(
    Listings, GemmReport,
    testing::Values(
        ReportCase{"pretty", {"--list"}, runner_environment(), "gemm_list_pretty.txt"},
        ReportCase{
            "terse", {"--list", "--format=terse"}, runner_environment(), "gemm_list_terse.txt"},
        ReportCase{"quiet", {"--list", "-q"}, runner_environment(), "gemm_list_terse.txt"},
        ReportCase{"junit_lists_like_pretty",
                   {"-Z", "unstable-options", "--list", "--format", "junit"},
                   unstable_environment(),
                   "gemm_list_pretty.txt"},
        ReportCase{
            "nothing_selected", {"--list", "nothing"}, runner_environment(), "gemm_list_empty.txt"},
        ReportCase{"malformed_threads_variable_is_not_read",
                   {"--list"},
                   runner_environment({{"VESK_TEST_THREADS", "zero"}}),
                   "gemm_list_pretty.txt"}),
    CaseLabel());

// A deprecated option still works; its warning has no line end so later errors continue it.
TEST(GemmLogFile, HoldsOneResultLineAndWarnsWithoutLineEnd) {
  const TempDir dir;
  const ProcessResult result =
      run_runner(gemm_program(), {"--logfile", (dir / "log.txt").string()});
  EXPECT_EQ(result.exit_status, 0) << result.describe_end();
  EXPECT_EQ(result.err, "warning: `--logfile` is deprecated");
  EXPECT_GOLDEN(normalise(result.out), e2e_golden("gemm_pass.txt"));
  EXPECT_EQ(read_file(dir / "log.txt"), "ok tests::amp_block_layouts_are_bijections\n");
}

TEST(GemmLogFile, IsEmptiedAndCarriesTheTimeWhenTimesAreReported) {
  const TempDir dir;
  write_file(dir / "log.txt", "old contents that must go\nand more\n");
  const ProcessResult result = run_runner(
      gemm_program(),
      {"-Z", "unstable-options", "--report-time", "--logfile", (dir / "log.txt").string()},
      unstable_environment());
  EXPECT_EQ(result.exit_status, 0) << result.describe_end();
  EXPECT_EQ(normalise(read_file(dir / "log.txt")),
            "ok tests::amp_block_layouts_are_bijections <N.NNNs>\n");
}

TEST(GemmLogFile, ListingLogsKindAndName) {
  const TempDir dir;
  const ProcessResult result =
      run_runner(gemm_program(), {"--list", "--logfile", (dir / "list.txt").string()});
  EXPECT_EQ(result.exit_status, 0) << result.describe_end();
  EXPECT_GOLDEN(result.out, e2e_golden("gemm_list_pretty.txt"));
  EXPECT_EQ(read_file(dir / "list.txt"), "test tests::amp_block_layouts_are_bijections\n");
}

// The log is created before any report text, so a bad path leaves standard output empty.
TEST(GemmLogFile, UncreatableLogEndsTheRunBeforeAnyReport) {
  for (const char* mode : {"--list", "--show-output"}) {
    const ProcessResult result =
        run_runner(gemm_program(), {mode, "--logfile", "/nonexistent-dir/log.txt"});
    EXPECT_EQ(result.exit_status, 101) << mode << ": " << result.describe_end();
    EXPECT_EQ(result.out, "") << mode;
    EXPECT_EQ(result.err,
              "warning: `--logfile` is deprecated"
              "error: io error when listing tests: No such file or directory (os error 2)\n")
        << mode;
  }
}

// A log write that fails ends the run or the listing at once, like a failed report write.
TEST(GemmLogFile, FailedLogWriteEndsTheRunAtOnce) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{"--logfile", "/dev/full"}, "\nrunning 1 test\n"},
      {{"--logfile", "/dev/full", "--test-threads", "1"},
       "\nrunning 1 test\ntest tests::amp_block_layouts_are_bijections ... "},
      {{"--logfile", "/dev/full", "--list"}, "tests::amp_block_layouts_are_bijections: test\n"},
  };
  for (const auto& [args, out] : runs) {
    const ProcessResult result = run_runner(gemm_program(), args);
    EXPECT_EQ(result.exit_status, 101) << result.describe_end();
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err,
              "warning: `--logfile` is deprecated"
              "error: io error when listing tests: No space left on device (os error 28)\n");
  }
}

}  // namespace
}  // namespace vesk::test_support
