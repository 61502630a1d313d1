// GoogleTest running the same workloads as the runner's overhead fixtures, for comparison:
// 10,000 trivial tests by default, or with --sleep 64 tests that each sleep 20 ms.
//
// Usage: gtest_many [--sleep] [GoogleTest flags]
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace {

class TrivialTest : public testing::Test {
 public:
  explicit TrivialTest(std::size_t index) : index_(index) {}
  void TestBody() override {
    volatile std::size_t value = index_;
    EXPECT_NE(value + 1, 0u);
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
  const std::size_t count = sleep ? 64 : 10'000;
  for (std::size_t index = 0; index < count; ++index) {
    char name[16];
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
