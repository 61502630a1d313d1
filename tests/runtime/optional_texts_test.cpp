// Optionals in the messages of failed checks: the value they hold, or nullopt.
#include <optional>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/check_cases.hpp"

namespace optional_texts {
namespace {

using namespace vesk;
using vesk::test_support::failure_of;

VESK_TEST(an_optional_shows_its_value_or_nullopt) {
  vesk::expect_eq(debug_text(std::optional<int>(42)), "42");
  vesk::expect_eq(debug_text(std::optional<int>()), "nullopt");
  vesk::expect_eq(debug_text(std::nullopt), "nullopt");
  // The value shows as it would on its own: a text quoted, a range as a list.
  vesk::expect_eq(debug_text(std::optional<std::string>("a\nb")), "\"a\\nb\"");
  vesk::expect_eq(debug_text(std::optional<std::vector<int>>({1, 2})), "[1, 2]");
  vesk::expect_eq(debug_text(std::optional<std::optional<bool>>(std::optional<bool>())), "nullopt");
}

VESK_TEST(a_failed_comparison_of_optionals_shows_both_sides) {
  vesk::expect_eq(failure_of([] { check_eq(std::optional<std::string>("x"), std::nullopt); }),
                  "assertion `left == right` failed\n  left: \"x\"\n right: nullopt");
  vesk::expect_eq(failure_of([] { check_eq(std::optional<int>(), 3); }),
                  "assertion `left == right` failed\n  left: nullopt\n right: 3");
  vesk::expect_eq(failure_of([] { check_eq(std::optional<int>(3), 3); }), std::nullopt);
}

}  // namespace
}  // namespace optional_texts
