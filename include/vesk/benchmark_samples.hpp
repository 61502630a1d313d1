// What a benchmark measured.
#pragma once

#include <cstdint>

namespace vesk {

/// Statistics of a benchmark's samples, in nanoseconds per iteration.
struct SampleSummary {
  double sum = 0;
  double min = 0;
  double max = 0;
  double mean = 0;
  double median = 0;
  friend bool operator==(const SampleSummary&, const SampleSummary&) = default;
};

/// What a benchmark measured.
struct BenchmarkSamples {
  SampleSummary ns_iter_summ;
  std::uint64_t throughput_mb = 0;  ///< MB/s; 0 when not measured.
  friend bool operator==(const BenchmarkSamples&, const BenchmarkSamples&) = default;
};

}  // namespace vesk
