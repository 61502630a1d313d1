// A test source's header stays light: <vesk/test.hpp> brings none of the standard headers that
// made a one-test file cost a quarter of a second or more to compile, and what it does instead
// (a duration known by its members, a text the library owns) behaves as the heavy forms did.
#include "vesk/test.hpp"

#if defined(__GLIBCXX__) && (defined(_GLIBCXX_STRING) || defined(_GLIBCXX_CHRONO) || \
                             defined(_GLIBCXX_VARIANT) || defined(_GLIBCXX_SPAN))
#error "<vesk/test.hpp> includes <string>, <chrono>, <variant> or <span>"
#endif

#include <chrono>
#include <cstdint>
#include <ratio>
#include <string>
#include <string_view>
#include <utility>

namespace light_headers {
namespace {

using namespace vesk;

using namespace std::chrono_literals;

template <typename D>
constexpr bool converts_as_duration_cast(D limit) {
  return timeout(limit).nanoseconds ==
         std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
}

// Every branch of the conversion: whole and fractional ratios, both directions, floating and
// unsigned counts, truncation toward zero of negative ones.
static_assert(converts_as_duration_cast(3s));
static_assert(converts_as_duration_cast(1500ms));
static_assert(converts_as_duration_cast(-7us));
static_assert(converts_as_duration_cast(5ns));
static_assert(converts_as_duration_cast(2min));
static_assert(converts_as_duration_cast(1h));
static_assert(converts_as_duration_cast(std::chrono::duration<double>(0.25)));
static_assert(converts_as_duration_cast(std::chrono::duration<float, std::milli>(2.5F)));
static_assert(converts_as_duration_cast(std::chrono::duration<long long, std::ratio<1, 3>>(10)));
static_assert(converts_as_duration_cast(std::chrono::duration<long long, std::ratio<7, 3>>(-10)));
static_assert(converts_as_duration_cast(std::chrono::duration<int, std::pico>(-123'456)));
static_assert(converts_as_duration_cast(
    std::chrono::duration<unsigned, std::ratio<3, 1'000'000'000'000>>(1000)));

template <typename T>
concept TakesTimeout = requires(T value) {
  timeout(value);
};
static_assert(TakesTimeout<std::chrono::seconds> && !TakesTimeout<int> && !TakesTimeout<double>);

VESK_TEST(a_std_string_still_shows_as_a_text_when_the_caller_has_string) {
  const std::string text = "a\tb";
  const std::string shown = debug_text(text);
  vesk::expect_eq(shown, "\"a\\tb\"");
  vesk::expect_eq(debug_text(std::string_view("x")), "\"x\"");
}

VESK_TEST(a_case_label_keeps_its_text_past_the_one_it_was_made_from) {
  std::string label = "first";
  const auto made = case_of(label, 7);
  label.assign("changed");
  vesk::expect_eq(made.label.view(), "first");
  auto copy = made;
  const auto moved = std::move(copy);
  vesk::expect_eq(moved.label.view(), "first");
  vesk::expect_eq(moved.value, 7);
}

}  // namespace
}  // namespace light_headers
