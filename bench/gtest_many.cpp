// GoogleTest running the same workloads as the runner's overhead fixtures, for comparison:
// 10,000 trivial tests by default (VESK_BENCH_TESTS, or VESK_BENCH_DEFAULT_TESTS when built),
// each failing one check with VESK_BENCH_FAIL=1; or with --sleep 64 tests that each sleep 20 ms.
//
// Usage: gtest_many [--sleep] [GoogleTest flags]
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#ifndef VESK_BENCH_DEFAULT_TESTS
#define VESK_BENCH_DEFAULT_TESTS 10'000
#endif

namespace {

std::size_t setting(const char* name, std::size_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

std::size_t failing = 0;

class TrivialTest : public testing::Test {
 public:
  explicit TrivialTest(std::size_t index) : index_(index) {}
  void TestBody() override {
    volatile std::size_t value = index_;
    EXPECT_NE(value + 1, 0u);
    ASSERT_EQ(value + failing, value);
  }

 private:
  std::size_t index_;
};

class SleepingTest : public testing::Test {
 public:
  void TestBody() override { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

bool take_sleep_flag(int& argc, char** argv) {
  bool sleep = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--sleep") {
      sleep = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return sleep;
}

void register_tests(bool sleep) {
  failing = setting("VESK_BENCH_FAIL", 0);
  const std::size_t count = sleep ? 64 : setting("VESK_BENCH_TESTS", VESK_BENCH_DEFAULT_TESTS);
  for (std::size_t index = 0; index < count; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "t%05zu", index);
    if (sleep) {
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
  const bool sleep = take_sleep_flag(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  register_tests(sleep);
  return RUN_ALL_TESTS();
}
