// The tests of a small Meson project: two pass, and one that fails on purpose is ignored unless
// asked for.
#include <string>
#include <vesk/test.hpp>

namespace shapes {

struct Rectangle {
  int width;
  int height;
  [[nodiscard]] int area() const { return width * height; }
};

VESK_TEST(area_multiplies_the_sides) {
  vesk::check_eq(Rectangle{3, 4}.area(), 12);
}

VESK_TEST(names_compare_whole) {
  const std::string name = "square";
  vesk::check_eq(name, "square");
}

VESK_TEST(fails_on_purpose, vesk::ignore("fails on purpose")) {
  vesk::check_eq(Rectangle{2, 2}.area(), 5, "a square of side 2");
}

}  // namespace shapes
