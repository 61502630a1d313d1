// The pieces of hard timeouts: the line a timed-out test's report ends with, and which running
// slot is past its deadline first.
#include "runner/control/deadlines.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <vesk/test.hpp>

namespace deadlines {
namespace {

using namespace vesk;
using namespace vesk::runner;
using namespace std::chrono_literals;

VESK_TEST(timeout_text_gives_the_limit_in_seconds_with_the_decimals_it_needs) {
  // Trailing zeros of the fraction go but leading ones stay: 1,050,000,000 ns is 1 s and
  // 050000000, written `1.05`. The singular is for exactly one second; 0.5 takes the plural.
  const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
      {5s, "5 seconds"},
      {1s, "1 second"},
      {500ms, "0.5 seconds"},
      {1500ms, "1.5 seconds"},
      {10s, "10 seconds"},
      {250ms, "0.25 seconds"},
      {1ns, "0.000000001 seconds"},
      {std::chrono::nanoseconds(1'050'000'000), "1.05 seconds"},
      {3600s, "3600 seconds"},
  };
  for (const auto& [limit, seconds] : cases) {
    vesk::expect_eq(TimeoutText(limit).text(), "test timed out after " + seconds);
  }
}

VESK_TEST(the_past_deadline_of_the_first_started_test_comes_first) {
  // A fixed time point: every moment below is computed from it, so nothing waits and no clock is
  // read.
  const Deadlines::Clock::time_point start{};
  Deadlines deadlines(4);
  deadlines.arm(2, start, 100ms);  // Started first.
  deadlines.arm(0, start, 50ms);   // Due first.
  deadlines.arm(1, start, std::nullopt);
  deadlines.arm(3, start, 10h);
  VESK_EXPECT(deadlines.earliest() == start + 50ms);
  // At 60 ms only slot 0, due at 50 ms, is past its deadline; slot 2 has until 100 ms.
  vesk::expect_eq(deadlines.expired(start + 60ms), 0U);
  // Now both are past. Slot 2 wins because it was armed before slot 0, although it was due later
  // and has the higher number.
  vesk::expect_eq(deadlines.expired(start + 200ms), 2U);
  deadlines.disarm(2);
  // Slot 0 was already reported at 60 ms and is reported again: asking does not clear a slot, only
  // `disarm` does.
  vesk::expect_eq(deadlines.expired(start + 200ms), 0U);
  VESK_EXPECT(deadlines.limit(0) == 50ms);
  deadlines.disarm(0);
  // Slot 1 has no limit, so it never expires, and slot 3 is not due for ten hours.
  vesk::expect_eq(deadlines.expired(start + 200ms), std::nullopt);
  VESK_EXPECT(deadlines.earliest() == start + 10h);
}

}  // namespace
}  // namespace deadlines
