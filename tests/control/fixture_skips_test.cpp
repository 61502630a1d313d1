// vesk::skip in a fixture test: from the body it ends the test as ignored once the fixture is torn
// down; from the set-up, with nothing made and nothing torn down; a failure of the other step
// outweighs it. The fixture tests are run as VESK_TEST_F runs them, by their steps.
#include <optional>
#include <string>
#include <vector>

#include <vesk/failure.hpp>
#include <vesk/test.hpp>

#include "runtime/failure/skip_signal.hpp"

namespace fixture_skips {
namespace {

using namespace vesk;
using namespace vesk::detail;

// What the fixture and the body did, on the thread of the test that runs them.
thread_local std::vector<std::string> steps;

class Logged {
 public:
  Logged() { steps.emplace_back("set up"); }
  Logged(const Logged&) = delete;
  Logged& operator=(const Logged&) = delete;
  ~Logged() { steps.emplace_back("torn down"); }
};

struct SkipsItsBody : Logged {
  void vesk_test_body() {
    steps.emplace_back("body");
    vesk::skip("no server");
  }
};

class SkippingSetUp {
 public:
  SkippingSetUp() {
    steps.emplace_back("set up");
    vesk::skip("no database");
  }
  SkippingSetUp(const SkippingSetUp&) = delete;
  SkippingSetUp& operator=(const SkippingSetUp&) = delete;
  ~SkippingSetUp() { steps.emplace_back("torn down"); }
};

struct NeverRunsItsBody : SkippingSetUp {
  void vesk_test_body() { steps.emplace_back("body"); }
};

class CheckedTearDown {
 public:
  CheckedTearDown() = default;
  CheckedTearDown(const CheckedTearDown&) = delete;
  CheckedTearDown& operator=(const CheckedTearDown&) = delete;
  ~CheckedTearDown() noexcept(false) { vesk::check_eq(1, 3, "the tear-down's check"); }
};

struct SkipsBeforeAFailedTearDown : CheckedTearDown {
  void vesk_test_body() { vesk::skip("no server"); }
};

// The reason of the skip the fixture test ended with; nothing when it ended otherwise.
template <class Test, class Fixture>
std::optional<std::string> skip_of() {
  steps.clear();
  try {
    static_cast<void>(run_fixture_test({&FixtureAccess::step<Test, Fixture>, "Fixture"}));
  } catch (const Skip& skip) {
    return skip.reason();
  }
  return std::nullopt;
}

VESK_TEST(a_skip_in_the_body_ends_the_test_after_the_tear_down) {
  vesk::expect_eq(skip_of<SkipsItsBody, Logged>(), std::optional<std::string>("no server"));
  vesk::expect_eq(steps, (std::vector<std::string>{"set up", "body", "torn down"}));
}

VESK_TEST(a_skip_in_the_set_up_runs_neither_the_body_nor_the_tear_down) {
  vesk::expect_eq(skip_of<NeverRunsItsBody, SkippingSetUp>(),
                  std::optional<std::string>("no database"));
  vesk::expect_eq(steps, std::vector<std::string>{"set up"});
}

VESK_TEST(a_failed_tear_down_outweighs_a_skipped_body) {
  std::optional<std::string> failure;
  try {
    static_cast<void>(skip_of<SkipsBeforeAFailedTearDown, CheckedTearDown>());
  } catch (const Failure& raised) {
    failure = raised.message();
  }
  VESK_CHECK(failure.has_value(), "the skip hid the tear-down's failure");
  vesk::expect_contains(*failure, "the tear-down's check");
}

}  // namespace
}  // namespace fixture_skips
