// How optionals, pairs, tuples and durations show in a failed check's message: by their contents,
// as the values a test compares most often (a child's exit status, a map's entries) would otherwise
// be unprintable.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/check_cases.hpp"

namespace composite_texts {

VESK_TEST(optionals_show_their_value_or_nullopt) {
  vesk::expect_eq(vesk::debug_text(std::optional<int>(7)), "7");
  vesk::expect_eq(vesk::debug_text(std::optional<int>()), "nullopt");
  // An empty text and no text differ visibly.
  vesk::expect_eq(vesk::debug_text(std::optional<std::string>("")), "\"\"");
  vesk::expect_eq(vesk::debug_text(std::optional<std::optional<bool>>(std::nullopt)), "nullopt");
  vesk::expect_eq(vesk::debug_text(std::vector<std::optional<int>>{1, std::nullopt}),
                  "[1, nullopt]");
}

VESK_TEST(pairs_and_tuples_show_their_elements_in_parentheses) {
  vesk::expect_eq(vesk::debug_text(std::pair<int, std::string>(1, "a")), "(1, \"a\")");
  vesk::expect_eq(vesk::debug_text(std::tuple<int, double, char>(1, 0.5, 'x')), "(1, 0.5, 'x')");
  vesk::expect_eq(vesk::debug_text(std::tuple<>()), "()");
  vesk::expect_eq(vesk::debug_text(std::map<std::string, int>{{"a", 1}, {"b", 2}}),
                  "[(\"a\", 1), (\"b\", 2)]");
  vesk::expect_eq(vesk::debug_text(std::optional<std::pair<int, int>>({1, 2})), "(1, 2)");
  // An array is a range first.
  vesk::expect_eq(vesk::debug_text(std::array<int, 2>{1, 2}), "[1, 2]");
}

VESK_TEST(durations_show_their_count_and_unit) {
  using namespace std::chrono_literals;
  vesk::expect_eq(vesk::debug_text(1500ms), "1500ms");
  vesk::expect_eq(vesk::debug_text(-3s), "-3s");
  vesk::expect_eq(vesk::debug_text(7us), "7\u00b5s");
  vesk::expect_eq(vesk::debug_text(2min), "2min");
  vesk::expect_eq(vesk::debug_text(std::chrono::duration<double>(0.25)), "0.25s");
  vesk::expect_eq(vesk::debug_text(std::chrono::duration<int, std::ratio<1, 3>>(2)), "2[1/3]s");
  vesk::expect_eq(vesk::debug_text(std::chrono::duration<std::uint8_t, std::ratio<7>>(4)), "4[7]s");
  vesk::expect_eq(vesk::test_support::failure_of([] {
                    vesk::check_eq(1500ms, std::chrono::seconds(2));
                  }).value_or("(held)"),
                  "assertion `left == right` failed\n  left: 1500ms\n right: 2s");
}

}  // namespace composite_texts
