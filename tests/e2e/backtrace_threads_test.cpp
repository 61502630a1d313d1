// Backtraces requested while many tests fail at once on several threads: every failure report
// gets its backtrace, the run ends, and (under TSan, which runs this too) nothing races.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/e2e.hpp"

namespace vesk::test_support {
namespace {

std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

TEST(BacktracesOnManyThreads, EveryFailureReportGetsOneAndTheRunEnds) {
  // The failing tests start together; a few runs give a race between them several chances.
  for (int run = 0; run < 4; ++run) {
    ProcessOptions options;
    options.args = {"--test-threads", "8"};
    options.env = runner_environment({{"VESK_BACKTRACE", "1"}});
    options.timeout = std::chrono::seconds(60);
    const ProcessResult result = run_process(fixture_program("fixture_outcomes"), options);
    ASSERT_FALSE(result.timed_out) << "run " << run << " hung";
    EXPECT_EQ(result.exit_status, 101) << result.describe_end();
    EXPECT_EQ(result.err, "");
    const std::size_t reports = occurrences(result.out, " panicked ");
    EXPECT_GE(reports, 5U) << result.out;
    EXPECT_EQ(occurrences(result.out, "\nstack backtrace:\n"), reports) << result.out;
  }
}

}  // namespace
}  // namespace vesk::test_support
