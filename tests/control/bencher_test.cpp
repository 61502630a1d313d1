// The benchmark driver: one call as a test, a consistent summary when measuring.
#include "vesk/bencher.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vesk::runner {
namespace {

TEST(Bencher, SingleModeCallsTheBodyOnceAndMeasuresNothing) {
  Bencher bencher(Bencher::Mode::Single);
  int calls = 0;
  bencher.iter([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(bencher.samples().has_value());
}

TEST(Bencher, MeasureModeSummarisesNanosecondsPerIteration) {
  Bencher bencher(Bencher::Mode::Measure);
  bencher.bytes = 1000;
  std::uint64_t calls = 0;
  bencher.iter([&] {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++calls;
  });
  ASSERT_TRUE(bencher.samples().has_value());
  const BenchmarkSamples samples = *bencher.samples();
  const SampleSummary& s = samples.ns_iter_summ;
  EXPECT_GT(calls, 1U);
  EXPECT_GE(s.min, 200'000.0);
  EXPECT_LE(s.min, s.median);
  EXPECT_LE(s.median, s.max);
  EXPECT_LE(s.min, s.mean);
  EXPECT_LE(s.mean, s.max);
  EXPECT_GE(s.sum, s.max);
  // 1000 bytes per iteration at >= 200 us each is at most 5 MB/s.
  EXPECT_EQ(samples.throughput_mb, static_cast<std::uint64_t>(1000 * 1e3 / s.median));
  EXPECT_LE(samples.throughput_mb, 5U);
}

TEST(Bencher, ThroughputIsZeroWithoutBytes) {
  Bencher bencher(Bencher::Mode::Measure);
  int sink = 0;
  bencher.iter([&] { sink = sink + 1; });
  ASSERT_TRUE(bencher.samples().has_value());
  EXPECT_EQ(bencher.samples()->throughput_mb, 0U);
  EXPECT_GT(bencher.samples()->ns_iter_summ.median, 0.0);
}

}  // namespace
}  // namespace vesk::runner
