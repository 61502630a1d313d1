// How optionals, pairs and tuples show in a failed check's message: by their contents, as the
// values a test compares most often (a child's exit status, a map's entries) would otherwise be
// unprintable.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <vesk/test.hpp>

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

}  // namespace composite_texts
