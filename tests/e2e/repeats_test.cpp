// --repeat, --until-fail and --retries in every format, from an executable that allows unstable
// options: whole reports of a small fixture, the counts of parallel runs, and the errors of bad
// counts.
#include <map>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/text.hpp"
#include "tests/support/validators.hpp"

namespace repeats {
namespace {

using namespace vesk;
using namespace vesk::test_support;

const std::string fixture = fixture_program("fixture_retries");
const std::string fixture_source = "tests/fixtures/fixture_retries.cpp";

struct Mode {
  const char* label;
  std::vector<std::string> args;
  std::optional<std::string> flaky_run;  ///< The run of retries::flaky that fails.
};

// Until-fail skips the test that always fails, and its second repetition is the one that fails.
const std::vector<Mode> modes{
    {"repeat", {"--repeat", "2"}, std::nullopt},
    {"until_fail", {"--until-fail", "3", "--skip", "fails"}, "2"},
    {"retries", {"--retries", "2"}, std::nullopt},
};

struct Format {
  const char* label;
  std::vector<std::string> args;
};

const std::vector<Format> formats{
    {"pretty", {}},
    {"terse", {"--format", "terse"}},
    {"json", {"--format", "json"}},
    {"junit", {"--format", "junit"}},
    {"tap", {"--format", "tap"}},
};

struct ReportCase {
  std::string label;
  Mode mode;
  Format format;
};

std::vector<ReportCase> report_cases() {
  std::vector<ReportCase> cases;
  for (const Mode& mode : modes) {
    for (const Format& format : formats) {
      cases.push_back({std::string(mode.label) + "_" + format.label, mode, format});
    }
  }
  return cases;
}

ProcessResult run_mode(const Mode& mode, std::vector<std::string> args) {
  args.insert(args.end(), mode.args.begin(), mode.args.end());
  return run_runner(fixture, std::move(args),
                    runner_environment({{"VESK_FIXTURE_FLAKY_RUN", mode.flaky_run}}));
}

std::string normalised(const std::string& out) {
  return normalise_thread_ids(normalise_junit_times(normalise_json_times(normalise_run_time(out))));
}

// Every case fails its run: a test failed in each (a flaky one alone would not).
VESK_TEST_EACH(reports_every_run, labelled(report_cases()), c) {
  std::vector<std::string> args = c.format.args;
  args.insert(args.end(), {"--test-threads", "1"});
  const ProcessResult result = run_mode(c.mode, args);
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.err, "");
  expect_golden(normalised(result.out),
                e2e_golden("repeats/" + c.label + ".txt").at(fixture_source));
  if (c.format.label == std::string_view("junit")) expect_valid_junit(result.out);
  if (c.format.label == std::string_view("json")) expect_every_line_is_json(result.out);
  // What a TAP consumer reads of it: each point, its directive and its YAML.
  if (c.format.label == std::string_view("tap")) {
    expect_golden(normalise_thread_ids(tap_reading(result.out)),
                  e2e_golden("repeats/" + c.label + "_reading.txt").at(fixture_source));
  }
}

// A flaky test alone passes the run; its failed attempt is still shown.
VESK_TEST(flaky_test_passes_the_run) {
  const ProcessResult result =
      run_runner(fixture, {"--retries", "1", "--test-threads", "1", "--format", "terse", "flaky"},
                 runner_environment());
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  expect_golden(normalised(result.out),
                e2e_golden("repeats/flaky_alone_terse.txt").at(fixture_source));
}

// The log names each repetition and says which test was flaky.
VESK_TEST(log_lines_name_repetitions_and_flaky_tests) {
  const TempDir dir;
  const std::string log = (dir / "log.txt").string();
  const ProcessResult result = run_runner(
      fixture, {"--repeat", "2", "--retries", "1", "--test-threads", "1", "-q", "--logfile", log},
      runner_environment());
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(read_file(log),
                  "failed retries::fails (repeat 1/2)\n"
                  "flaky retries::flaky (repeat 1/2)\n"
                  "ok retries::passes (repeat 1/2)\n"
                  "failed retries::fails (repeat 2/2)\n"
                  "ok retries::flaky (repeat 2/2)\n"
                  "ok retries::passes (repeat 2/2)\n");
}

// Until-fail that meets no failure runs every repetition and passes.
VESK_TEST(until_fail_without_a_failure_runs_every_repetition) {
  const ProcessResult result = run_runner(
      fixture, {"--until-fail", "3", "--test-threads", "1", "-q", "passes"}, runner_environment());
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  vesk::expect_contains(result.out, "running 3 tests\n...\n");
  vesk::expect_contains(result.out, "test result: ok. 3 passed; 0 failed;");
}

// In parallel, with the launch lanes of many tests and the retries among them, every run is
// counted once.
struct ParallelCase {
  const char* label;
  std::vector<std::string> args;
  const char* summary;
};

const std::vector<ParallelCase> parallel_cases{
    {"repeat",
     {"--repeat", "400"},
     "test result: FAILED. 799 passed; 401 failed; 0 ignored; 0 measured; 0 filtered out"},
    {"repeat_and_retries",
     {"--repeat", "400", "--retries", "2"},
     "test result: FAILED. 799 passed; 400 failed; 1 flaky; 0 ignored; 0 measured; 0 filtered "
     "out"},
    {"until_fail",
     {"--until-fail", "400"},
     "test result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out"},
    {"fail_fast_retries",
     {"--retries", "3", "--fail-fast", "--exact", "retries::fails"},
     "test result: FAILED. 0 passed; 1 failed; 0 flaky; 0 ignored; 0 measured; 2 filtered out"},
};

VESK_TEST_EACH(parallel_runs_count_every_run, labelled(parallel_cases), c) {
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--test-threads", "8", "-q"});
  const ProcessResult result = run_runner(fixture, args, runner_environment());
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_contains(result.out, c.summary);
}

// Each result is started once and finished once, its start first, however its attempts and the
// other tests' interleave: what the JSON stream (and the pretty report's names) need.
VESK_TEST(parallel_retries_start_each_result_once) {
  const ProcessResult result = run_runner(
      fixture, {"--repeat", "50", "--retries", "2", "--test-threads", "8", "--format", "json"},
      runner_environment());
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  std::map<std::string, std::string> events;  // name -> "s" and "f" in the order they came
  std::size_t at = 0;
  while ((at = result.out.find("\"name\": \"", at)) != std::string::npos) {
    at += 9;
    const std::size_t end = result.out.find('"', at);
    const std::string name = result.out.substr(at, end - at);
    const std::size_t line_start = result.out.rfind('\n', at) + 1;
    const bool started = result.out.compare(line_start, 44,
                                            "{ \"type\": \"test\", \"event\": \"started\", "
                                            "\"name\"") == 0;
    events[name] += started ? "s" : "f";
  }
  vesk::expect_eq(events.size(), 150U);
  for (const auto& [name, order] : events) vesk::expect_eq(order, "sf", name);
}

// Isolated tests are retried in a process of their own each time: the counter of the flaky test
// starts again in each, so it fails every attempt.
VESK_TEST(isolated_tests_are_retried) {
  const ProcessResult result =
      run_runner(fixture, {"--isolate", "--retries", "1", "--test-threads", "1", "-q", "flaky"},
                 runner_environment());
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_contains(result.out, "---- attempt 1 of 2: failed ----\nflaky run 1\n");
  vesk::expect_contains(result.out, "---- attempt 2 of 2: failed ----\nflaky run 1\n");
  vesk::expect_contains(result.out, "0 passed; 1 failed; 0 flaky;");
}

struct ErrorCase {
  const char* label;
  std::vector<std::string> args;
  const char* error;
};

const std::vector<ErrorCase> error_cases{
    {"zero", {"--repeat", "0"}, "error: argument for --repeat must not be 0\n"},
    {"negative",
     {"--until-fail", "-1"},
     "error: argument for --until-fail must be a number > 0 (error: invalid digit found in "
     "string)\n"},
    {"not_a_number",
     {"--retries", "two"},
     "error: argument for --retries must be a number > 0 (error: invalid digit found in string)\n"},
    {"too_big",
     {"--repeat", "16777216"},
     "error: argument for --repeat must be at most 16777215 (was 16777216)\n"},
    {"beyond_64_bits",
     {"--retries", "18446744073709551616"},
     "error: argument for --retries must be a number > 0 (error: number too large to fit in "
     "target type)\n"},
    {"both_bounds",
     {"--repeat", "2", "--until-fail", "3"},
     "error: the options --repeat and --until-fail are mutually exclusive\n"},
    {"retries_zero", {"--retries", "0"}, "error: argument for --retries must not be 0\n"},
};

VESK_TEST_EACH(bad_counts_are_refused, labelled(error_cases), c) {
  const ProcessResult result = run_runner(fixture, c.args, runner_environment());
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.out, "");
  vesk::expect_eq(result.err, c.error);
}

// The self-test knows none of the three.
VESK_TEST(self_test_refuses_them) {
  for (const char* option : {"--repeat", "--until-fail", "--retries"}) {
    const ProcessResult result = run_runner(gemm_program(), {option, "2"}, runner_environment());
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
    vesk::expect_eq(result.err, "error: Unrecognized option: '" + std::string(option + 2) + "'\n");
  }
}

}  // namespace
}  // namespace repeats
