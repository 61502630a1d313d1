// A suite moved from another framework construct by construct: tests named by a suite and a
// name, fixtures with SetUp() and TearDown(), typed tests on a fixture, floating values within a
// tolerance, throwing and failing on purpose. Every test passes.
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>
#include <vesk/test.hpp>

namespace ported {

// The suite's name is also the type under test: VESK_SUITE_TEST declares neither name.
struct Parser {
  [[nodiscard]] std::vector<int> parse(const std::string& text) const {
    std::vector<int> numbers;
    for (const char c : text) {
      if (c == ' ') continue;
      if (c < '0' || c > '9') throw std::invalid_argument("not a digit");
      numbers.push_back(c - '0');
    }
    return numbers;
  }
};

VESK_SUITE_TEST(Parser, ReadsAnEmptyText) {
  vesk::check_eq(Parser{}.parse("").size(), 0U);
}

VESK_SUITE_TEST(Parser, ThrowsOnlyOnBadInput) {
  vesk::expect_no_throw([] { static_cast<void>(Parser{}.parse("1 2")); });
  vesk::expect_throws([] { static_cast<void>(Parser{}.parse("x")); });
}

class Buffer {
 protected:
  void SetUp() { cells.assign(4, 0); }  // after the constructor
  void TearDown() { cells.clear(); }    // before the destructor
  std::vector<int> cells;
};

VESK_TEST_F(Buffer, StartsZeroed) {
  VESK_EXPECT(cells == std::vector<int>{0, 0, 0, 0});
}

VESK_TEST_F_NAMED(Buffer, "holds four cells") {
  vesk::check_eq(cells.size(), 4U);
}

template <typename T>
class Codec {
 protected:
  T zero{};
};

VESK_TEST_TYPES_F(Codec, RoundTrips, TypeParam, vesk::types<int, double>) {
  vesk::check_eq(this->zero, TypeParam{});
}

VESK_SUITE_TEST(Math, ComparesWithinATolerance) {
  vesk::check_float_eq(0.1 + 0.2, 0.3);  // within 4 ULPs
  VESK_CHECK(std::sqrt(2.0) == vesk::approx(1.41421).epsilon(1e-5));
  vesk::expect_eq(std::acos(-1.0), vesk::approx(3.14).margin(0.01));
}

VESK_SUITE_TEST(Rows, AreNeitherEmptyNorMissing) {
  const std::vector<std::string> rows = {"1 2", "3"};
  if (rows.empty()) vesk::fail("no rows to check");  // ends the test
  for (const std::string& row : rows) {
    if (row.empty()) vesk::add_failure("an empty row");  // the test goes on
  }
  const std::string* const missing = nullptr;
  VESK_EXPECT(missing == NULL);
}

}  // namespace ported
