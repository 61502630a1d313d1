// The text helpers: thousands grouping, benchmark lines, durations.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <vesk/test.hpp>

#include "runner/formatters/durations.hpp"
#include "runner/formatters/text.hpp"

namespace text {
namespace {

using namespace vesk;
using namespace vesk::runner;

const std::pair<double, const char*> grouped[] = {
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

VESK_TEST_EACH(group_thousands_groups_and_pads_each_group, grouped, c) {
  auto note = vesk::context("value ", c.first);
  vesk::expect_eq(group_thousands(c.first), std::string_view(c.second));
}

VESK_TEST(benchmark_text_right_aligns_the_median_and_adds_throughput) {
  BenchmarkSamples samples;
  samples.ns_iter_summ.median = 1234567.891;
  samples.ns_iter_summ.min = 100.0;
  samples.ns_iter_summ.max = 112.5;
  vesk::expect_eq(benchmark_text(samples), "  1,234,567.89 ns/iter (+/- 12.50)");
  samples.throughput_mb = 42;
  vesk::expect_eq(benchmark_text(samples), "  1,234,567.89 ns/iter (+/- 12.50) = 42 MB/s");
  // Every group has three digits, and a text longer than the field is not cut.
  samples.ns_iter_summ.median = 1234567890123.0;
  samples.throughput_mb = 0;
  vesk::expect_eq(benchmark_text(samples), "1,234,567,890,123.00 ns/iter (+/- 12.50)");
}

VESK_TEST(durations_show_fixed_decimals) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  vesk::expect_eq(TestDuration{milliseconds(1500)}.to_string(), "1.500s");
  vesk::expect_eq(TestDuration{std::chrono::seconds(61)}.to_string(), "61.000s");
  vesk::expect_eq(TestDuration{nanoseconds(1'999'600'000)}.to_string(), "2.000s");
  vesk::expect_eq(RunDuration{milliseconds(4)}.to_string(), "0.00s");
  vesk::expect_eq(RunDuration{milliseconds(1236)}.to_string(), "1.24s");
  // Whole seconds are kept apart so that a long run keeps its sub-second digits.
  vesk::expect_eq(RunDuration{std::chrono::hours(24 * 365 * 100) + milliseconds(10)}.to_string(),
                  "3153600000.01s");
}

}  // namespace
}  // namespace text
