// GoogleTest running the same workloads as the runner's overhead fixtures, for comparison:
// 10,000 trivial tests by default (--tests N, else VESK_BENCH_TESTS, else VESK_BENCH_DEFAULT_TESTS
// when built), each failing one check with VESK_BENCH_FAIL=1 and burning processor time as
// many_tests.cpp does (VESK_BENCH_BURN_MS, VESK_BENCH_BURN_US, VESK_BENCH_MIXED=1); or with --sleep
// 64 tests that each sleep 20 ms.
//
// Usage: gtest_many [--sleep] [--tests N] [GoogleTest flags]
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "workload.hpp"

#ifndef VESK_BENCH_DEFAULT_TESTS
#define VESK_BENCH_DEFAULT_TESTS 10'000
#endif

namespace {

bench::Workload work;  // What each trivial test does.

class TrivialTest : public testing::Test {
 public:
  explicit TrivialTest(std::size_t index) : index_(index) {}
  void TestBody() override {
    work.run_one();
    volatile std::size_t value = index_;
    EXPECT_NE(value + 1, 0u);
    ASSERT_EQ(value + work.failing, value);
  }

 private:
  std::size_t index_;
};

class SleepingTest : public testing::Test {
 public:
  void TestBody() override { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

struct Workload {
  bool sleep = false;
  std::size_t tests = bench::setting("VESK_BENCH_TESTS", VESK_BENCH_DEFAULT_TESTS);  // trivial ones
};

// Takes --sleep and --tests N out of the arguments, leaving GoogleTest's own.
Workload take_workload(int& argc, char** argv) {
  Workload workload;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--sleep") {
      workload.sleep = true;
    } else if (argument == "--tests" && i + 1 < argc) {
      workload.tests = std::strtoull(argv[++i], nullptr, 10);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return workload;
}

void register_tests(const Workload& workload) {
  work = bench::Workload::from_environment(workload.tests);
  const std::size_t count = workload.sleep ? 64 : workload.tests;
  for (std::size_t index = 0; index < count; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "t%05zu", index);
    if (workload.sleep) {
      testing::RegisterTest("sleepers", name, nullptr, nullptr, __FILE__, __LINE__,
                            []() -> testing::Test* { return new SleepingTest; });
    } else {
      testing::RegisterTest("trivial", name, nullptr, nullptr, __FILE__, __LINE__,
                            [index]() -> testing::Test* { return new TrivialTest(index); });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Workload workload = take_workload(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  register_tests(workload);
  return RUN_ALL_TESTS();
}
