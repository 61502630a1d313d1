// The workload every many-tests program of the benchmarks runs, whatever runs it, read from the
// environment: VESK_BENCH_TESTS tests (else the program's default), each burning VESK_BENCH_BURN_MS
// milliseconds and VESK_BENCH_BURN_US microseconds of its thread's processor time, or with
// VESK_BENCH_MIXED=1 1 us to 1 ms (spread evenly on a log scale over each 1,000 tests and shuffled
// by a fixed stride, so that long and short tests come interleaved and every program runs the same
// set); with VESK_BENCH_FAIL=1 each fails one check.
#pragma once

#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace bench {

inline std::size_t setting(const char* name, std::size_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

/// The work of the n-th test to start in a mixed run.
inline std::chrono::nanoseconds mixed_work(std::size_t n) {
  const double step = static_cast<double>((n * 7919) % 1000) / 999.0;
  return std::chrono::nanoseconds(static_cast<long long>(1000.0 * std::pow(1000.0, step)));
}

inline std::chrono::nanoseconds thread_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct Workload {
  std::size_t tests = 0;
  std::size_t failing = 0;  ///< 1: each test fails one check.
  std::chrono::nanoseconds burn{0};
  bool mixed = false;

  static Workload from_environment(std::size_t default_tests) {
    return {setting("VESK_BENCH_TESTS", default_tests), setting("VESK_BENCH_FAIL", 0),
            std::chrono::milliseconds(setting("VESK_BENCH_BURN_MS", 0)) +
                std::chrono::microseconds(setting("VESK_BENCH_BURN_US", 0)),
            setting("VESK_BENCH_MIXED", 0) != 0};
  }

  /// A test's work, on its own thread.
  void run_one() const {
    static std::atomic<std::size_t> started{0};
    const std::chrono::nanoseconds length =
        mixed ? mixed_work(started.fetch_add(1, std::memory_order_relaxed)) : burn;
    if (length.count() == 0) return;
    const auto until = thread_time() + length;
    while (thread_time() < until) {
    }
  }
};

}  // namespace bench
