// The driver a benchmark body is given.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "vesk/benchmark_samples.hpp"

namespace vesk {

/// Measures the closure a benchmark hands to iter(); run once as a test, it calls it once.
class Bencher {
 public:
  enum class Mode : std::uint8_t { Measure, Single };
  explicit Bencher(Mode mode) : mode_(mode) {}

  /// Runs `body` repeatedly (adaptive loop) and records ns per iteration, or once in Single mode.
  template <typename Body>
  requires std::invocable<Body&>
  void iter(Body&& body) {
    using Callable = std::remove_reference_t<Body>;
    iter_calls([](void* callable) { static_cast<void>((*static_cast<Callable*>(callable))()); },
               const_cast<void*>(static_cast<const void*>(&body)));
  }

  /// Bytes one iteration processes; gives throughput_mb when non-zero.
  std::uint64_t bytes = 0;

  /// The measurement, once iter() has run in Measure mode.
  [[nodiscard]] std::optional<BenchmarkSamples> samples() const { return samples_; }

 private:
  /// The loop of iter(): `call(body)` is one iteration.
  void iter_calls(void (*call)(void*), void* body);

  Mode mode_;
  std::optional<BenchmarkSamples> samples_;
};

}  // namespace vesk
