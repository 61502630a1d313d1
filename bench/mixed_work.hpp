// The work of the mixed benchmark rows: the n-th test to start burns 1 us to 1 ms of processor
// time, the lengths spread evenly on a log scale over each 1,000 tests and shuffled by a fixed
// stride, so that long and short tests come interleaved and every program runs the same set.
#pragma once

#include <chrono>
#include <cmath>
#include <cstddef>

namespace bench {

inline std::chrono::nanoseconds mixed_work(std::size_t n) {
  const double step = static_cast<double>((n * 7919) % 1000) / 999.0;
  return std::chrono::nanoseconds(static_cast<long long>(1000.0 * std::pow(1000.0, step)));
}

}  // namespace bench
