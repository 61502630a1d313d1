// The pieces of hard timeouts: the line a timed-out test's report ends with, and which running
// slot is past its deadline first.
#include "runner/control/deadlines.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runner {
namespace {

using namespace std::chrono_literals;

TEST(TimeoutText, GivesTheLimitInSecondsWithTheDecimalsItNeeds) {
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
    EXPECT_EQ(TimeoutText(limit).text(), "test timed out after " + seconds);
  }
}

TEST(Deadlines, ThePastDeadlineOfTheFirstStartedTestComesFirst) {
  const Deadlines::Clock::time_point start{};
  Deadlines deadlines(4);
  deadlines.arm(2, start, 100ms);  // Started first.
  deadlines.arm(0, start, 50ms);   // Due first.
  deadlines.arm(1, start, std::nullopt);
  deadlines.arm(3, start, 10h);
  EXPECT_EQ(deadlines.earliest(), start + 50ms);
  EXPECT_EQ(deadlines.expired(start + 60ms), 0U);
  EXPECT_EQ(deadlines.expired(start + 200ms), 2U);
  deadlines.disarm(2);
  EXPECT_EQ(deadlines.expired(start + 200ms), 0U);
  EXPECT_EQ(deadlines.limit(0), 50ms);
  deadlines.disarm(0);
  EXPECT_EQ(deadlines.expired(start + 200ms), std::nullopt);
  EXPECT_EQ(deadlines.earliest(), start + 10h);
}

}  // namespace
}  // namespace vesk::runner
