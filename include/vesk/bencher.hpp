// The driver a benchmark body is given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "vesk/benchmark_samples.hpp"

namespace vesk {

/// Measures the closure a benchmark hands to iter(); run once as a test, it calls it once.
class Bencher {
 public:
  enum class Mode : std::uint8_t { Measure, Single };
  explicit Bencher(Mode mode) : mode_(mode) {}

  /// Runs `body` repeatedly (adaptive loop) and records ns per iteration, or once in Single mode.
  void iter(const std::function<void()>& body);

  /// Bytes one iteration processes; gives throughput_mb when non-zero.
  std::uint64_t bytes = 0;

  /// The measurement, once iter() has run in Measure mode.
  [[nodiscard]] std::optional<BenchmarkSamples> samples() const { return samples_; }

 private:
  Mode mode_;
  std::optional<BenchmarkSamples> samples_;
};

}  // namespace vesk
