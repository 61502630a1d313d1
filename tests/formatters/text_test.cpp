// The text helpers: thousands grouping, benchmark lines, durations.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runner/formatters/durations.hpp"
#include "runner/formatters/text.hpp"

namespace vesk::runner {
namespace {

TEST(GroupThousands, GroupsAndPadsEachGroup) {
  const std::pair<double, const char*> cases[] = {
      {1234567.891, "1,234,567.89"},
      {0.25, "0.25"},
      {0.0, "0.00"},
      {999.994, "999.99"},
      {1000.5, "1,000.50"},
      {1000000.0, "1,000,000.00"},
      {12.5, "12.50"},
      {1001001.0, "1,001,001.00"},
      {2e9 + 3.0, "2,000,000,003.00"},
      // Rounding to the shown hundredths carries into the groups above.
      {999.999, "1,000.00"},
      {1000999.999, "1,001,000.00"},
      {1234567890123.5, "1,234,567,890,123.50"},
      {1e30, "1000000000000000000000,624,838,656.00"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(group_thousands(value), expected) << value;
  }
}

TEST(BenchmarkText, RightAlignsTheMedianAndAddsThroughput) {
  BenchmarkSamples samples;
  samples.ns_iter_summ.median = 1234567.891;
  samples.ns_iter_summ.min = 100.0;
  samples.ns_iter_summ.max = 112.5;
  EXPECT_EQ(benchmark_text(samples), "  1,234,567.89 ns/iter (+/- 12.50)");
  samples.throughput_mb = 42;
  EXPECT_EQ(benchmark_text(samples), "  1,234,567.89 ns/iter (+/- 12.50) = 42 MB/s");
  // Every group has three digits, and a text longer than the field is not cut.
  samples.ns_iter_summ.median = 1234567890123.0;
  samples.throughput_mb = 0;
  EXPECT_EQ(benchmark_text(samples), "1,234,567,890,123.00 ns/iter (+/- 12.50)");
}

TEST(Durations, ShowFixedDecimals) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  EXPECT_EQ(TestDuration{milliseconds(1500)}.to_string(), "1.500s");
  EXPECT_EQ(TestDuration{std::chrono::seconds(61)}.to_string(), "61.000s");
  EXPECT_EQ(TestDuration{nanoseconds(1'999'600'000)}.to_string(), "2.000s");
  EXPECT_EQ(RunDuration{milliseconds(4)}.to_string(), "0.00s");
  EXPECT_EQ(RunDuration{milliseconds(1236)}.to_string(), "1.24s");
  // Whole seconds are kept apart so that a long run keeps its sub-second digits.
  EXPECT_EQ(RunDuration{std::chrono::hours(24 * 365 * 100) + milliseconds(10)}.to_string(),
            "3153600000.01s");
}

}  // namespace
}  // namespace vesk::runner
