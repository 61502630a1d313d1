// Executables run the way a distributed test engine runs them: the console report stays exactly
// as it is, the JUnit copy equals the junit format's document, and the premature-exit file is left
// only by a runner that stopped without a result. A file or value the runner cannot use is an
// error, never a hang or a fallback.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/text.hpp"
#include "tests/support/validators.hpp"

namespace engine_protocol_runs {
namespace {

using namespace vesk;
using namespace vesk::test_support;

namespace fs = std::filesystem;

const std::string outcomes_source = "tests/fixtures/fixture_outcomes.cpp";

class EngineRun {
 protected:
  [[nodiscard]] std::string path(const std::string& name) const { return (dir_ / name).string(); }

  test_support::TempDir dir_;
};

VESK_TEST_F(EngineRun, junit_copy_beside_the_unchanged_console_report) {
  const std::string xml = path("test.xml");
  const ProcessResult result =
      run_runner(fixture_program("fixture_outcomes"), {"--test-threads", "1"},
                 runner_environment({{"XML_OUTPUT_FILE", xml}}));
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.err, "");
  expect_golden(normalise(result.out), e2e_golden("outcomes_pretty.txt").at(outcomes_source));
  expect_golden(normalise(read_file(xml)), e2e_golden("outcomes_junit.txt").at(outcomes_source));
}

VESK_TEST_F(EngineRun, unwritable_junit_file_is_an_error_after_the_whole_console_report) {
  const std::string xml = path("missing/test.xml");
  const ProcessResult result =
      run_runner(gemm_program(), {}, runner_environment({{"XML_OUTPUT_FILE", xml}}));
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  expect_golden(normalise(result.out), e2e_golden("gemm_pass.txt"));
  vesk::expect_eq(result.err, "error: io error when listing tests: XML_OUTPUT_FILE `" + xml +
                                  "`: No such file or directory (os error 2)\n");
}

// An engine reads the JUnit file even when the process died: it must be whole, and the
// premature-exit file must say the runner did not end with a result.
VESK_TEST_F(EngineRun, junit_copy_is_completed_when_a_test_crashes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  vesk::skip("the sanitizer reports faults itself");
#endif
  const std::string xml = path("test.xml");
  const std::string premature = path("premature");
  const ProcessResult result =
      run_runner(fixture_program("fixture_crash"), {"--test-threads", "1"},
                 runner_environment({{"FIXTURE_CRASH", "segv"},
                                     {"XML_OUTPUT_FILE", xml},
                                     {"TEST_PREMATURE_EXIT_FILE", premature}}));
  vesk::expect_eq(result.signal, SIGSEGV, result.describe_end());
  const std::string document = read_file(xml);
  expect_valid_junit(document);
  vesk::expect_contains(document, "<failure message=\"thread 'crash::here' (");
  VESK_EXPECT(fs::exists(premature), premature);
}

VESK_TEST_F(EngineRun, malformed_shard_stops_before_any_output) {
  const ProcessResult result =
      run_runner(gemm_program(), {},
                 runner_environment({{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "two"}}));
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.out, "");
  vesk::expect_eq(
      result.err,
      "error: TEST_SHARD_INDEX is `two`, should be a number (error: invalid digit found in "
      "string)\n");
}

// The listing honours the shard too, so an engine can ask each shard what it will run.
VESK_TEST_F(EngineRun, listing_shows_the_shards_share) {
  const ProcessResult result =
      run_runner(fixture_program("fixture_hundred"), {"--list"},
                 runner_environment({{"TEST_TOTAL_SHARDS", "3"},
                                     {"TEST_SHARD_INDEX", "1"},
                                     {"TESTBRIDGE_TEST_ONLY", "test_00"}}));
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  vesk::expect_eq(result.out,
                  "hundred::test_001: test\nhundred::test_004: test\nhundred::test_007: test\n\n"
                  "3 tests, 0 benchmarks\n");
}

// The runner removes only the file it touched at the start: one a test put in its place stays.
VESK_TEST_F(EngineRun, premature_exit_file_stays_only_when_the_runner_stops_without_a_result) {
  struct Case {
    const char* label;
    std::string program;
    std::map<std::string, std::optional<std::string>> env;
    int exit_status;
    bool file_stays;
  };
  const std::string file = path("premature");
  const std::vector<Case> cases = {
      {"passed", gemm_program(), {}, 0, false},
      {"listed", fixture_program("fixture_hundred"), {}, 0, false},
      {"tests failed", fixture_program("fixture_outcomes"), {}, 101, false},
      {"runner stopped", gemm_program(), {{"VESK_TEST_THREADS", "many"}}, 101, true},
      {"replaced by a test",
       fixture_program("fixture_crash"),
       {{"FIXTURE_CRASH", "replace_premature"}},
       101,
       true},
  };
  for (const Case& c : cases) {
    auto env = runner_environment({{"TEST_PREMATURE_EXIT_FILE", file}});
    for (const auto& [name, value] : c.env) env[name] = value;
    std::vector<std::string> args;
    if (c.program.ends_with("hundred")) args = {"--list"};
    if (c.program.ends_with("crash")) args = {"--test-threads", "1", "--skip", "wait"};
    const ProcessResult result = run_runner(c.program, args, env);
    auto note = vesk::context(c.label);
    vesk::expect_eq(result.exit_status, c.exit_status, result.describe_end());
    vesk::expect_eq(fs::exists(file), c.file_stays);
    fs::remove(file);
  }
}

// A file variable or --logfile naming a FIFO nobody reads, or a filter that is not text: a clear
// error and status 101 at once, never a hang (a run that hangs is killed after 20 s) and never a
// silent fallback; a marker is only ever a regular file, so the FIFO is neither touched nor
// removed.
VESK_TEST_F(EngineRun, unusable_files_and_values_are_errors_never_a_hang_nor_a_fallback) {
  const std::string fifo = path("fifo");
  vesk::check_eq(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    bool console_report;  ///< The whole report comes first (the JUnit copy's error is told last).
    std::string err;
  };
  const std::string not_a_marker =
      "`" + fifo + "`: not a regular file (a marker is only ever a regular file)\n";
  const std::string no_reader = "a FIFO that no process reads (os error 6)\n";
  const std::vector<Case> cases = {
      {"status file",
       {},
       {{"TEST_SHARD_STATUS_FILE", fifo}},
       false,
       "error: cannot write TEST_SHARD_STATUS_FILE " + not_a_marker},
      {"premature-exit file",
       {},
       {{"TEST_PREMATURE_EXIT_FILE", fifo}},
       false,
       "error: cannot write TEST_PREMATURE_EXIT_FILE " + not_a_marker},
      {"JUnit copy",
       {},
       {{"XML_OUTPUT_FILE", fifo}},
       true,
       "error: io error when listing tests: XML_OUTPUT_FILE `" + fifo + "`: " + no_reader},
      {"log file",
       {"--logfile", fifo},
       {},
       false,
       "warning: `--logfile` is deprecatederror: io error when listing tests: " + no_reader},
      {"filter not UTF-8",
       {},
       {{"TESTBRIDGE_TEST_ONLY", "blocked\xff"}},
       false,
       "error: TESTBRIDGE_TEST_ONLY is not valid UTF-8\n"},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    options.args = c.args;
    options.env = runner_environment();
    for (const auto& [name, value] : c.env) options.env[name] = value;
    options.timeout = std::chrono::seconds(20);
    const ProcessResult result = run_process(gemm_program(), options);
    auto note = vesk::context(c.label);
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
    vesk::expect_eq(result.err, c.err);
    if (c.console_report) {
      expect_golden(normalise(result.out), e2e_golden("gemm_pass.txt"));
    } else {
      vesk::expect_eq(result.out, "");
    }
    VESK_EXPECT(fs::is_fifo(fifo), fifo);
  }
}

// A file name is bytes: one that is not UTF-8 still gets the JUnit copy.
VESK_TEST_F(EngineRun, junit_copy_goes_to_a_name_that_is_not_utf8) {
  const std::string xml = path("caf\xe9.xml");
  const ProcessResult result =
      run_runner(gemm_program(), {}, runner_environment({{"XML_OUTPUT_FILE", xml}}));
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  vesk::expect_eq(result.err, "");
  expect_valid_junit(read_file(xml));
}

}  // namespace
}  // namespace engine_protocol_runs
