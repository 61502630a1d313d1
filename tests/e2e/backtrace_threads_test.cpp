// Backtraces requested while many tests fail at once on several threads: every failure report
// gets its backtrace, the run ends, and (under TSan, which runs this too) nothing races. An
// exception's backtrace is that of its throw.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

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

const std::string thrown_source = "tests/fixtures/fixture_thrown.cpp";

// "FILE:LINE" of a snippet of the fixture, as a backtrace's frame names it.
std::string frame_place(const std::string& snippet) {
  const std::string place = resolve_locations("<AT:" + snippet + ">", thrown_source);
  return place.substr(0, place.rfind(':'));
}

struct Throw {
  std::string label;   ///< The fixture's test, after `thrown::`.
  std::string thrown;  ///< A snippet of the throw the backtrace shows.
  std::string not_shown = {};
};

const std::vector<Throw> throws = {
    {"in_a_helper", "throw std::runtime_error"},
    {"by_the_standard_library", "empty.at(3)"},
    // The exception that goes on is the first: the one thrown and caught meanwhile is not shown.
    {"while_another_is_handled", "throw std::logic_error", "throw 2;"},
    {"on_a_started_thread", "throw std::runtime_error"},
};

VESK_TEST_EACH(an_uncaught_exception_shows_where_it_was_thrown, labelled(throws), c) {
  const ProcessResult ran =
      run_runner(fixture_program("fixture_thrown"), {"--exact", "thrown::" + c.label},
                 runner_environment({{"VESK_BACKTRACE", "1"}}));
  vesk::expect_eq(ran.exit_status, 101, ran.describe_end());
  const std::size_t report = ran.out.find("panicked with an uncaught exception of type");
  VESK_CHECK(report != std::string::npos, ran.out);
  const std::string after = ran.out.substr(report);
  vesk::expect_contains(after, "\nstack backtrace:\n   0: ");
  vesk::expect_contains(after, "\n             at " + frame_place(c.thrown) + "\n");
  if (!c.not_shown.empty()) vesk::expect_lacks(after, frame_place(c.not_shown) + "\n");
  vesk::expect_lacks(after, "write_exception_report");
}

}  // namespace
}  // namespace backtrace_threads
