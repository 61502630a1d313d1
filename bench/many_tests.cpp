// A runner executable with a configurable registered list, for whole-process measurements:
// VESK_BENCH_TESTS trivial tests (default 10,000) named "bench::many::test_NNNNNN", each printing
// VESK_BENCH_PRINT_BYTES bytes (default 0) through std::cout in 4 KiB writes, after burning
// VESK_BENCH_BURN_MS milliseconds and VESK_BENCH_BURN_US microseconds of its thread's processor
// time (default 0); with VESK_BENCH_MIXED=1 the tests burn 1 us to 1 ms, spread evenly on a log
// scale (bench/mixed_work.hpp, as gtest_many does); with VESK_BENCH_FAIL=1 each fails one check.
// Built with VESK_BENCH_DEFAULT_TESTS, another default.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "mixed_work.hpp"
#include "vesk/checks.hpp"
#include "vesk/process.hpp"
#include "vesk/run_static_tests.hpp"

namespace {

using vesk::RegisteredTest;
using vesk::TestFnOutcome;

std::size_t setting(const char* name, std::size_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

#ifndef VESK_BENCH_DEFAULT_TESTS
#define VESK_BENCH_DEFAULT_TESTS 10'000
#endif

std::size_t print_bytes = 0;
std::size_t failing = 0;
std::chrono::nanoseconds burn_time{0};
bool mixed = false;
std::atomic<std::size_t> started{0};

std::chrono::nanoseconds thread_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void burn() {
  const std::chrono::nanoseconds length =
      mixed ? bench::mixed_work(started.fetch_add(1, std::memory_order_relaxed)) : burn_time;
  if (length.count() == 0) return;
  const auto until = thread_time() + length;
  while (thread_time() < until) {
  }
}

TestFnOutcome trivial() {
  burn();
  static const std::string block(4096, 'x');
  for (std::size_t left = print_bytes; left > 0;) {
    const std::size_t piece = std::min(left, block.size());
    std::cout.write(block.data(), static_cast<std::streamsize>(piece));
    left -= piece;
  }
  vesk::check_eq(print_bytes + failing, print_bytes);
  return TestFnOutcome::success();
}

void entry() {
  print_bytes = setting("VESK_BENCH_PRINT_BYTES", 0);
  failing = setting("VESK_BENCH_FAIL", 0);
  burn_time = std::chrono::milliseconds(setting("VESK_BENCH_BURN_MS", 0)) +
              std::chrono::microseconds(setting("VESK_BENCH_BURN_US", 0));
  mixed = setting("VESK_BENCH_MIXED", 0) != 0;
  static std::vector<RegisteredTest> tests(setting("VESK_BENCH_TESTS", VESK_BENCH_DEFAULT_TESTS));
  static std::vector<const RegisteredTest*> registered;
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const std::string number = std::to_string(i);
    tests[i].desc.name = "bench::many::test_" + std::string(6 - number.size(), '0') + number;
    tests[i].desc.source_path = "bench/many_tests.cpp";
    tests[i].desc.start_line = 23;
    tests[i].body = &trivial;
    registered.push_back(&tests[i]);
  }
  vesk::run_static_tests(registered);
}

}  // namespace

int main(int argc, char** argv) {
  return vesk::run_process(argc, argv, entry);
}
