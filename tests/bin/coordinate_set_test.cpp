// The bijection test's ordered set of pairs, against std::set as the oracle.
#include "src/bin/coordinate_set.hpp"

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <vesk/test.hpp>

namespace coordinate_set {
namespace {

using tests::CoordinateSet;
using vesk::blocked_data::BlockCoordinates;

struct Window {
  std::uint16_t rows;
  std::uint16_t columns;
};

// Pairs mostly inside the window, some just outside it, some anywhere.
BlockCoordinates random_pair(std::mt19937& random, Window window) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> any(0, 65535);
  // The draw runs from 0 to limit + 1 inclusive, so limit and limit + 1 are the two values just
  // outside the window. For a limit of 65535 the draw can reach 65536, which the cast wraps to 0.
  const auto near = [&](std::uint16_t limit) {
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, limit + 1)(random));
  };
  // One kind in ten takes both members from the full 16-bit range and one takes only the column
  // from it; the other eight keep both near the window.
  switch (kind(random)) {
    case 0:
      return {static_cast<std::uint16_t>(any(random)), static_cast<std::uint16_t>(any(random))};
    case 1:
      return {near(window.rows), static_cast<std::uint16_t>(any(random))};
    default:
      return {near(window.rows), near(window.columns)};
  }
}

void expect_same_as_oracle(const CoordinateSet& set, const std::set<BlockCoordinates>& oracle,
                           const std::string& what) {
  vesk::expect_eq(set.size(), oracle.size(), what);
  // Comparing vectors checks the visiting order as well as the members, with std::set supplying
  // the ascending order.
  const std::vector<BlockCoordinates> visited(set.begin(), set.end());
  const std::vector<BlockCoordinates> expected(oracle.begin(), oracle.end());
  vesk::expect_eq(visited, expected, what);
}

VESK_TEST(holds_distinct_pairs_in_ascending_order) {
  // Includes empty windows, one row or column, word-boundary widths, and a window too large to
  // keep as bits.
  const Window windows[] = {{0, 0},   {0, 5},     {3, 0},     {1, 1},     {1, 64},
                            {64, 1},  {7, 9},     {13, 64},   {2, 65},    {128, 32},
                            {32, 64}, {255, 257}, {1, 65535}, {300, 300}, {65535, 65535}};
  std::mt19937 random(12345);
  for (const Window window : windows) {
    const std::string what = std::to_string(window.rows) + " x " + std::to_string(window.columns);
    CoordinateSet set(window.rows, window.columns);
    std::set<BlockCoordinates> oracle;
    expect_same_as_oracle(set, oracle, what + " empty");
    // First sparse (gaps of many rows between present cells), then dense.
    for (const int count : {20, 3000}) {
      // The second round adds to the cells of the first, 3020 insertions in all. A 1 x 1 window
      // has just nine near pairs, 0 to 2 in each member, so repeated pairs are plentiful and must
      // not raise the size.
      for (int i = 0; i < count; ++i) {
        const BlockCoordinates pair = random_pair(random, window);
        set.insert(pair);
        oracle.insert(pair);
      }
      expect_same_as_oracle(set, oracle, what + " after " + std::to_string(oracle.size()));
    }
  }
}

VESK_TEST(visits_every_cell_of_a_full_block_row_by_row) {
  CoordinateSet set(3, 70);
  // Columns go in from 69 down to 0, so row-by-row output cannot simply be the insertion order.
  for (std::uint16_t column = 70; column-- > 0;) {
    for (std::uint16_t row = 0; row < 3; ++row) set.insert({row, column});
  }
  // Column 70 is the first one outside the window, yet it must be visited between {1, 69} and {2,
  // 0}. The repeated insert must change nothing.
  set.insert({1, 70});
  set.insert({1, 70});
  set.insert({3, 0});
  std::vector<BlockCoordinates> expected;
  for (std::uint16_t row = 0; row < 3; ++row) {
    for (std::uint16_t column = 0; column < 70; ++column) expected.push_back({row, column});
    if (row == 1) expected.push_back({1, 70});
  }
  expected.push_back({3, 0});
  // 3 x 70 = 210 cells inside the window, plus {1, 70} counted once and {3, 0}.
  vesk::expect_eq(set.size(), 212u);
  vesk::expect_eq(std::vector<BlockCoordinates>(set.begin(), set.end()), expected);
}

}  // namespace
}  // namespace coordinate_set
