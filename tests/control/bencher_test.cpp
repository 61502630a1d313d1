// The benchmark driver: one call as a test, a consistent summary when measuring.
#include "vesk/bencher.hpp"

#include <chrono>
#include <cstdint>
#include <thread>

#include <vesk/test.hpp>

namespace bencher {
namespace {

using namespace vesk;

// A benchmark run as an ordinary test needs its body executed but no figures, so `samples()` stays
// empty even after `iter`.
VESK_TEST(single_mode_calls_the_body_once_and_measures_nothing) {
  Bencher bencher(Bencher::Mode::Single);
  int calls = 0;
  bencher.iter([&] { ++calls; });
  vesk::expect_eq(calls, 1);
  VESK_EXPECT(!bencher.samples().has_value());
}

VESK_TEST(measure_mode_summarises_nanoseconds_per_iteration) {
  Bencher bencher(Bencher::Mode::Measure);
  bencher.bytes = 1000;
  std::uint64_t calls = 0;
  bencher.iter([&] {
    // `sleep_for` waits at least the time given, so 200 us is a firm floor of 200,000 ns per
    // iteration. There is no upper bound, so the checks below compare the figures with each other.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++calls;
  });
  VESK_CHECK(bencher.samples().has_value());
  const BenchmarkSamples samples = *bencher.samples();
  const SampleSummary& s = samples.ns_iter_summ;
  vesk::expect_gt(calls, 1U);
  vesk::expect_ge(s.min, 200'000.0);
  vesk::expect_le(s.min, s.median);
  vesk::expect_le(s.median, s.max);
  vesk::expect_le(s.min, s.mean);
  vesk::expect_le(s.mean, s.max);
  vesk::expect_ge(s.sum, s.max);
  // 1000 bytes per iteration at >= 200 us each is at most 5 MB/s.
  vesk::expect_eq(samples.throughput_mb, static_cast<std::uint64_t>(1000 * 1e3 / s.median));
  // Bytes per nanosecond times 1000 is MB/s: a median of 200,000 ns gives exactly 5, and 250,000
  // ns gives 4. The fraction is cut off, and a slower machine only lowers the value.
  vesk::expect_le(samples.throughput_mb, 5U);
}

VESK_TEST(throughput_is_zero_without_bytes) {
  Bencher bencher(Bencher::Mode::Measure);
  int sink = 0;
  bencher.iter([&] { sink = sink + 1; });
  VESK_CHECK(bencher.samples().has_value());
  // `bytes` was left at its default, so there is no amount of data to divide by time; the timing
  // itself is still measured, as the next check shows.
  vesk::expect_eq(bencher.samples()->throughput_mb, 0U);
  vesk::expect_gt(bencher.samples()->ns_iter_summ.median, 0.0);
}

}  // namespace
}  // namespace bencher
