// Run control seen from outside: fixture executables run as child processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/support/process.hpp"

namespace vesk::runner {
namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;

ProcessResult run_fixture(const std::string& name, std::vector<std::string> args,
                          std::map<std::string, std::optional<std::string>> env = {}) {
  ProcessOptions options;
  options.args = std::move(args);
  env.emplace("VESK_BOOTSTRAP", "1");
  env.emplace("VESK_TEST_THREADS", std::nullopt);
  options.env = std::move(env);
  return test_support::run_process(VESK_BINARY_DIR "/fixtures/" + name, options);
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

TEST(FixtureRun, FailFastWithThreadsReportsOnlyTheFirstFailure) {
  const ProcessResult result = run_fixture(
      "fixture_failfast", {"-Z", "unstable-options", "--fail-fast", "--test-threads", "5"});
  EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  const std::vector<std::string> results = lines_starting(result.out, "test failfast::");
  EXPECT_NE(std::find(results.begin(), results.end(), "test failfast::b_fails ... FAILED"),
            results.end())
      << result.out;
  // The slow failures were abandoned: neither their results nor their captured output appear.
  EXPECT_EQ(result.out.find("fails_slowly"), std::string::npos) << result.out;
}

TEST(FixtureRun, LongRunningWarningOnlyWithSeveralThreads) {
  const std::string warning = "test passing::slow has been running for over 0.1 seconds";
  const ProcessResult threaded =
      run_fixture("fixture_outcomes", {"passing::", "--test-threads", "2"});
  EXPECT_EQ(threaded.exit_status, 0) << threaded.describe_end() << threaded.err;
  EXPECT_EQ(lines_starting(threaded.out, warning).size(), 1U) << threaded.out;
  const ProcessResult single =
      run_fixture("fixture_outcomes", {"passing::", "--test-threads", "1"});
  EXPECT_EQ(single.exit_status, 0) << single.describe_end();
  EXPECT_TRUE(lines_starting(single.out, warning).empty()) << single.out;
}

TEST(FixtureRun, SeededShuffleRunsInTheWorkedOutOrder) {
  // Order worked out for seed 42 by the script in shuffle_test.cpp.
  const std::vector<std::string> expected = {
      "test shuffle::test_09 ... ok", "test shuffle::test_04 ... ok",
      "test shuffle::test_02 ... ok", "test shuffle::test_03 ... ok",
      "test shuffle::test_06 ... ok", "test shuffle::test_08 ... ok",
      "test shuffle::test_00 ... ok", "test shuffle::test_07 ... ok",
      "test shuffle::test_01 ... ok", "test shuffle::test_05 ... ok"};
  const ProcessResult result = run_fixture(
      "fixture_shuffle", {"-Z", "unstable-options", "--shuffle-seed", "42", "--test-threads", "1"});
  EXPECT_EQ(result.exit_status, 0) << result.describe_end();
  EXPECT_EQ(lines_starting(result.out, "test shuffle::"), expected) << result.out;
}

TEST(FixtureRun, MalformedThreadVariableStopsBeforeAnyReport) {
  const ProcessResult result = run_fixture("fixture_hundred", {}, {{"VESK_TEST_THREADS", "+0"}});
  EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("\nVESK_TEST_THREADS is `+0`, should be a positive integer.\n"),
            std::string::npos)
      << result.err;
  const ProcessResult listed =
      run_fixture("fixture_hundred", {"--list"}, {{"VESK_TEST_THREADS", "+0"}});
  EXPECT_EQ(listed.exit_status, 0) << listed.describe_end() << listed.err;
}

}  // namespace
}  // namespace vesk::runner
