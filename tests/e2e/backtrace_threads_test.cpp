// Backtraces requested while many tests fail at once on several threads: every failure report
// gets its backtrace, the run ends, and (under TSan, which runs this too) nothing races.
#include <chrono>
#include <cstddef>
#include <string>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace backtrace_threads {
namespace {

using namespace vesk::test_support;

std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

VESK_TEST(every_failure_report_gets_one_and_the_run_ends) {
  // The failing tests start together; a few runs give a race between them several chances.
  for (int run = 0; run < 4; ++run) {
    auto note = vesk::context("run ", run);
    ProcessOptions options;
    options.args = {"--test-threads", "8"};
    options.env = runner_environment({{"VESK_BACKTRACE", "1"}});
    options.timeout = std::chrono::seconds(60);
    const ProcessResult result = run_process(fixture_program("fixture_outcomes"), options);
    VESK_CHECK(!result.timed_out, "the run hung");
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
    vesk::expect_eq(result.err, "");
    const std::size_t reports = occurrences(result.out, " panicked ");
    vesk::expect_ge(reports, 5U, result.out);
    vesk::expect_eq(occurrences(result.out, "\nstack backtrace:\n"), reports, result.out);
  }
}

}  // namespace
}  // namespace backtrace_threads
