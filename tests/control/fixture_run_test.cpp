// Run control seen from outside: fixture executables run as child processes.
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/process.hpp"

namespace fixture_run {
namespace {

using namespace vesk;

using test_support::ProcessOptions;
using test_support::ProcessResult;

// Runs a fixture executable from the build directory with a controlled environment, in which a
// caller's own entries take precedence over the defaults added here.
ProcessResult run_fixture(const std::string& name, std::vector<std::string> args,
                          std::map<std::string, std::optional<std::string>> env = {}) {
  ProcessOptions options;
  options.args = std::move(args);
  // `emplace` leaves an existing key alone, so these two lines are defaults only. Assigning
  // instead would wipe out the `+0` that the malformed-variable test passes in.
  env.emplace("VESK_BOOTSTRAP", "1");
  env.emplace("VESK_TEST_THREADS", std::nullopt);
  options.env = std::move(env);
  return test_support::run_process(VESK_BINARY_DIR "/fixtures/" + name, options);
}

// Returns the matching lines whole and in order of output, so callers can compare complete
// results, their number or their sequence.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

VESK_TEST(fail_fast_with_threads_reports_only_the_first_failure) {
  const ProcessResult result = run_fixture(
      "fixture_failfast", {"-Z", "unstable-options", "--fail-fast", "--test-threads", "5"});
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  const std::vector<std::string> results = lines_starting(result.out, "test failfast::");
  // Looks for the whole line among the results rather than demanding it be the only one, as other
  // tests may finish before the failure.
  VESK_EXPECT(std::find(results.begin(), results.end(), "test failfast::b_fails ... FAILED") !=
                  results.end(),
              result.out);
  // The slow failures were abandoned: neither their results nor their captured output appear.
  vesk::expect_eq(result.out.find("fails_slowly"), std::string::npos, result.out);
}

// The same tests are run twice with only the thread count changed, and both runs pass. With two
// threads the warning must appear exactly once, not repeatedly while the test goes on; with one
// thread it must be absent.
VESK_TEST(long_running_warning_only_with_several_threads) {
  const std::string warning = "test passing::slow has been running for over 0.1 seconds";
  const ProcessResult threaded =
      run_fixture("fixture_outcomes", {"passing::", "--test-threads", "2"});
  vesk::expect_eq(threaded.exit_status, 0, threaded.describe_end() + threaded.err);
  vesk::expect_eq(lines_starting(threaded.out, warning).size(), 1U, threaded.out);
  const ProcessResult single =
      run_fixture("fixture_outcomes", {"passing::", "--test-threads", "1"});
  vesk::expect_eq(single.exit_status, 0, single.describe_end());
  VESK_EXPECT(lines_starting(single.out, warning).empty(), single.out);
}

VESK_TEST(seeded_shuffle_runs_in_the_worked_out_order) {
  // Order worked out for seed 42 by the script in shuffle_test.cpp.
  const std::vector<std::string> expected = {
      "test shuffle::test_09 ... ok", "test shuffle::test_04 ... ok",
      "test shuffle::test_02 ... ok", "test shuffle::test_03 ... ok",
      "test shuffle::test_06 ... ok", "test shuffle::test_08 ... ok",
      "test shuffle::test_00 ... ok", "test shuffle::test_07 ... ok",
      "test shuffle::test_01 ... ok", "test shuffle::test_05 ... ok"};
  // One thread makes the order of the printed results the order of running; with more, tests could
  // finish in another order than they started.
  const ProcessResult result = run_fixture(
      "fixture_shuffle", {"-Z", "unstable-options", "--shuffle-seed", "42", "--test-threads", "1"});
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  // Comparing the full list also shows that each of the ten tests ran exactly once.
  vesk::expect_eq(lines_starting(result.out, "test shuffle::"), expected, result.out);
}

VESK_TEST(malformed_thread_variable_stops_before_any_report) {
  const ProcessResult result = run_fixture("fixture_hundred", {}, {{"VESK_TEST_THREADS", "+0"}});
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  // Standard output stays empty, so a reader of the report sees no half-begun run; the message
  // goes to standard error.
  vesk::expect_eq(result.out, "");
  // The leading newline in the searched text requires the message to begin a line of its own.
  vesk::expect_ne(result.err.find("\nVESK_TEST_THREADS is `+0`, should be a positive integer.\n"),
                  std::string::npos, result.err);
  // Listing runs no tests and needs no thread count, so the same malformed value does no harm
  // here.
  const ProcessResult listed =
      run_fixture("fixture_hundred", {"--list"}, {{"VESK_TEST_THREADS", "+0"}});
  vesk::expect_eq(listed.exit_status, 0, listed.describe_end() + listed.err);
}

}  // namespace
}  // namespace fixture_run
