// Tests of known outcomes, one of each way a test can end. CTest itself judges how the runner
// reports them (tests/floor/CMakeLists.txt), so that no code of the runner vouches for the
// runner: a check or a report that passed everything would fail these.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <vesk/death_checks.hpp>
#include <vesk/test.hpp>

namespace known {

using namespace std::chrono_literals;

VESK_TEST(passes) {}

VESK_TEST(passes_its_checks) {
  vesk::check_eq(2 + 2, 4);
  VESK_CHECK(2 + 2 == 4);
  vesk::expect_eq(1, 1);
  vesk::check_contains("haystack", "hay");
  std::puts("checked and passed");
}

VESK_TEST(passes_a_death_check) {
  vesk::check_exits([] { std::exit(3); }, 3);
}

VESK_TEST(fails_by_check) {
  vesk::check_eq(2 + 2, 5);
  std::puts("not reached after a failed check");
}

VESK_TEST(fails_by_condition) {
  VESK_CHECK(1 + 1 == 3);
}

VESK_TEST(fails_by_text_check) {
  vesk::check_contains("haystack", "needle");
}

VESK_TEST(fails_by_expectation) {
  vesk::expect_eq(1, 2);
  std::puts("the body goes on after a failed expectation");
}

VESK_TEST(fails_on_a_thread_it_started) {
  std::thread([] { vesk::expect_eq(3, 4); }).join();
}

VESK_TEST(fails_by_exception) {
  throw std::runtime_error("thrown on purpose");
}

VESK_TEST(fails_by_death_check) {
  vesk::check_exits([] { std::exit(3); }, 4);
}

VESK_TEST(fails_by_crash, vesk::isolated()) {
  std::abort();
}

VESK_TEST(fails_by_timeout, vesk::isolated(), vesk::timeout(1s)) {
  for (;;) std::this_thread::sleep_for(1s);
}

VESK_TEST(skips_at_run_time) {
  vesk::skip("skipped on purpose");
}

VESK_TEST(ignored, vesk::ignore("never runs")) {
  std::abort();
}

}  // namespace known
