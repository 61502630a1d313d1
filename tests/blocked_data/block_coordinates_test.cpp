/*
 * Checks block_coordinates, which turns a linear position in a blocked matrix layout into a row
 * and a column. Fixed tables pin single results and the row counts that must raise a failure,
 * while sweeps over all 65536 positions look for unwanted failures, shared cells and disagreement
 * between related layouts. The last tests walk whole blocks with covers_block and, for small
 * shapes, compare its answer with coverage_rule, which predicts it from the shape alone. Failures
 * raised on purpose are captured by QuietReports just for the call, so the tests' own reports
 * still reach the log.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vesk/test.hpp>

#include "blocked_data/blocked_data.hpp"
#include "runtime/capture/capture.hpp"
#include "vesk/failure.hpp"

namespace block_layouts {
namespace {

using vesk::blocked_data::block_coordinates;
using vesk::blocked_data::BlockCoordinates;
using vesk::blocked_data::BlockLayout;
using Values = std::initializer_list<std::uint16_t>;

constexpr BlockLayout all_layouts[] = {BlockLayout::AmpA8,    BlockLayout::AmpA16,
                                       BlockLayout::AmpB8x16, BlockLayout::AmpB16x16,
                                       BlockLayout::AmpC16,   BlockLayout::AmpC16F16};

// Raised failures write a report; keep those of the failures a test raises on purpose out of
// its log. Only around the call that raises: the test's own failed checks report into the same
// capture, and must show.
class QuietReports {
 public:
  QuietReports()
      : previous_(
            vesk::runtime::set_thread_capture(std::make_shared<vesk::runtime::CaptureBuffer>())) {}
  // Puts back the capture that was active at construction, also when the guarded call leaves by an
  // exception. Guards must end in reverse order of creation, which block scope ensures.
  ~QuietReports() { vesk::runtime::set_thread_capture(previous_); }
  // A copy would restore the same previous capture a second time, possibly over a newer one.
  QuietReports(const QuietReports&) = delete;
  QuietReports& operator=(const QuietReports&) = delete;

 private:
  vesk::runtime::CaptureHandle previous_;
};

std::string layout_name(BlockLayout layout) {
  // Indexed by the enumerator's numeric value, so the names must stay in declaration order and a
  // new layout needs an entry here too.
  constexpr const char* names[] = {"AmpA8",     "AmpA16", "AmpB8x16",
                                   "AmpB16x16", "AmpC16", "AmpC16F16"};
  return names[static_cast<std::size_t>(layout)];
}

// One expected mapping. No column count is kept, because the result does not depend on it. For
// AmpA8 with 128 rows, a panel of 8 columns takes 128 x 8 = 1024 positions, so position 1023 is
// {127, 7} and 1024 starts the next panel at {0, 8}.
struct Example {
  BlockLayout layout;
  std::uint16_t rows;
  std::uint16_t linear;
  BlockCoordinates expected;
};

// The documented worked examples, then the edges: positions past the block, the largest row
// counts, a single row, and row counts that are not a multiple of the panel height.
const Example examples[] = {
    {BlockLayout::AmpA8, 128, 0, {0, 0}},
    {BlockLayout::AmpA8, 128, 7, {0, 7}},
    {BlockLayout::AmpA8, 128, 8, {1, 0}},
    {BlockLayout::AmpA8, 128, 1023, {127, 7}},
    {BlockLayout::AmpA8, 128, 1024, {0, 8}},
    {BlockLayout::AmpA8, 128, 4095, {127, 31}},
    {BlockLayout::AmpA8, 128, 4096, {0, 32}},
    {BlockLayout::AmpA16, 128, 0, {0, 0}},
    {BlockLayout::AmpA16, 128, 2, {0, 2}},
    {BlockLayout::AmpA16, 128, 15, {0, 15}},
    {BlockLayout::AmpA16, 128, 16, {1, 0}},
    {BlockLayout::AmpA16, 128, 2047, {127, 15}},
    {BlockLayout::AmpA16, 128, 2048, {0, 16}},
    {BlockLayout::AmpA16, 128, 4095, {127, 31}},
    {BlockLayout::AmpB8x16, 32, 0, {0, 0}},
    {BlockLayout::AmpB8x16, 32, 7, {7, 0}},
    {BlockLayout::AmpB8x16, 32, 8, {0, 1}},
    {BlockLayout::AmpB8x16, 32, 16, {0, 8}},
    {BlockLayout::AmpB8x16, 32, 24, {0, 9}},
    {BlockLayout::AmpB8x16, 32, 32, {0, 2}},
    {BlockLayout::AmpB8x16, 32, 127, {7, 15}},
    {BlockLayout::AmpB8x16, 32, 128, {8, 0}},
    {BlockLayout::AmpB8x16, 32, 511, {31, 15}},
    {BlockLayout::AmpB8x16, 32, 512, {0, 16}},
    {BlockLayout::AmpB8x16, 32, 2047, {31, 63}},
    {BlockLayout::AmpB8x16, 32, 2048, {0, 64}},
    {BlockLayout::AmpB16x16, 32, 0, {0, 0}},
    {BlockLayout::AmpB16x16, 32, 15, {15, 0}},
    {BlockLayout::AmpB16x16, 32, 16, {0, 1}},
    {BlockLayout::AmpB16x16, 32, 32, {0, 8}},
    {BlockLayout::AmpB16x16, 32, 48, {0, 9}},
    {BlockLayout::AmpB16x16, 32, 64, {0, 2}},
    {BlockLayout::AmpB16x16, 32, 255, {15, 15}},
    {BlockLayout::AmpB16x16, 32, 256, {16, 0}},
    {BlockLayout::AmpB16x16, 32, 511, {31, 15}},
    {BlockLayout::AmpB16x16, 32, 512, {0, 16}},
    {BlockLayout::AmpB16x16, 32, 2047, {31, 63}},
    {BlockLayout::AmpC16, 128, 0, {0, 0}},
    {BlockLayout::AmpC16, 128, 1, {0, 1}},
    {BlockLayout::AmpC16, 128, 2, {0, 8}},
    {BlockLayout::AmpC16, 128, 3, {0, 9}},
    {BlockLayout::AmpC16, 128, 4, {0, 2}},
    {BlockLayout::AmpC16, 128, 14, {0, 14}},
    {BlockLayout::AmpC16, 128, 15, {0, 15}},
    {BlockLayout::AmpC16, 128, 16, {1, 0}},
    {BlockLayout::AmpC16, 128, 2047, {127, 15}},
    {BlockLayout::AmpC16, 128, 2048, {0, 16}},
    {BlockLayout::AmpC16, 128, 8191, {127, 63}},
    {BlockLayout::AmpC16, 128, 8192, {0, 64}},
    {BlockLayout::AmpC16F16, 128, 2, {0, 8}},
    {BlockLayout::AmpC16F16, 128, 8191, {127, 63}},
    // Largest accepted row counts still map the last position.
    {BlockLayout::AmpA8, 8191, 65535, {0, 15}},
    {BlockLayout::AmpA16, 4095, 65535, {0, 31}},
    {BlockLayout::AmpC16, 4095, 65535, {0, 31}},
    {BlockLayout::AmpC16F16, 4095, 65535, {0, 31}},
    {BlockLayout::AmpB8x16, 8, 65535, {7, 8191}},
    {BlockLayout::AmpB16x16, 16, 65535, {15, 4095}},
    {BlockLayout::AmpB8x16, 65535, 65535, {4095, 15}},
    // One row: A layouts map straight along it.
    {BlockLayout::AmpA8, 1, 65535, {0, 65535}},
    {BlockLayout::AmpA16, 1, 40000, {0, 40000}},
    // Rows past the last whole group of 8 never appear.
    {BlockLayout::AmpB8x16, 12, 127, {7, 15}},
    {BlockLayout::AmpB8x16, 12, 128, {0, 16}},
    {BlockLayout::AmpB16x16, 20, 256, {0, 16}},
};

VESK_TEST(maps_the_documented_positions) {
  for (const Example& example : examples) {
    const BlockCoordinates got = block_coordinates(example.layout, example.rows, 0, example.linear);
    auto note = vesk::context(layout_name(example.layout), " rows ", example.rows, " position ",
                              example.linear, " gave (", got.row, ", ", got.column, ")");
    vesk::expect_eq(got, example.expected);
  }
}

VESK_TEST(one_row_of_a_c_operand_block_is_pair_interleaved) {
  // Within a group of 16 columns, pairs are taken in turn from the lower and the upper eight: 0 1,
  // 8 9, 2 3, 10 11. Positions 16 and 17 begin the next group, where the order starts again from
  // column 16.
  const std::uint16_t expected[] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 16, 17};
  for (std::uint16_t linear = 0; linear < std::size(expected); ++linear) {
    auto note = vesk::context("position ", linear);
    vesk::expect_eq(block_coordinates(BlockLayout::AmpC16, 1, 18, linear),
                    (BlockCoordinates{0, expected[linear]}));
  }
}

struct RejectedRows {
  BlockLayout layout;
  std::uint16_t rows;
  const char* message;
};

constexpr const char* multiply_overflow = "attempt to multiply with overflow";
constexpr const char* divide_by_zero = "attempt to divide by zero";

// The limits follow from 16-bit arithmetic. AmpA8 needs rows x 8 to fit, and 8192 x 8 = 65536 does
// not; the other A and C layouts need rows x 16, which fails from 4096 on. The B layouts divide by
// the number of whole row groups, which is 0 below 8 or 16 rows.
const RejectedRows rejected_rows[] = {
    {BlockLayout::AmpA8, 8192, multiply_overflow},
    {BlockLayout::AmpA8, 65535, multiply_overflow},
    {BlockLayout::AmpA16, 4096, multiply_overflow},
    {BlockLayout::AmpA16, 65535, multiply_overflow},
    {BlockLayout::AmpA8, 0, divide_by_zero},
    {BlockLayout::AmpA16, 0, divide_by_zero},
    {BlockLayout::AmpB8x16, 0, divide_by_zero},
    {BlockLayout::AmpB8x16, 7, divide_by_zero},
    {BlockLayout::AmpB16x16, 0, divide_by_zero},
    {BlockLayout::AmpB16x16, 15, divide_by_zero},
    {BlockLayout::AmpC16, 4096, multiply_overflow},
    {BlockLayout::AmpC16, 65535, multiply_overflow},
    {BlockLayout::AmpC16F16, 4096, multiply_overflow},
    {BlockLayout::AmpC16, 0, divide_by_zero},
    {BlockLayout::AmpC16F16, 0, divide_by_zero},
};

// The outcome depends on layout and rows alone, so every position and column count must raise.
VESK_TEST(rejects_row_counts_the_layout_cannot_hold) {
  for (const RejectedRows& rejected : rejected_rows) {
    for (const std::uint16_t linear : Values{0, 1, 4095, 65535}) {
      for (const std::uint16_t columns : Values{0, 64, 65535}) {
        const std::string where = layout_name(rejected.layout) + " rows " +
                                  std::to_string(rejected.rows) + " position " +
                                  std::to_string(linear) + " columns " + std::to_string(columns);
        // No vesk::context here: it would join the failure's message this test compares.
        try {
          {
            // The inner block ends the capture before anything is reported: on a raised failure,
            // unwinding destroys the guard before the handler body runs, and without one it is
            // gone before the VESK_EXPECT below.
            const QuietReports quiet;
            block_coordinates(rejected.layout, rejected.rows, columns, linear);
          }
          VESK_EXPECT(false, where + ": no failure raised");
        } catch (const vesk::Failure& failure) {
          vesk::expect_eq(failure.message(), rejected.message, where);
          // The checked arithmetic takes its location as a default argument, which is evaluated at
          // the call, so the failure names the file that does the calculation and not
          // checked_arith.hpp.
          vesk::expect_eq(std::string_view(failure.location().file_name()),
                          "src/blocked_data/blocked_data.hpp", where);
        }
      }
    }
  }
}

struct Shape {
  BlockLayout layout;
  std::uint16_t rows;
};

VESK_TEST(accepts_the_largest_row_counts_for_every_position) {
  // For AmpA8, 8191 x 8 = 65528 is the last product that fits in 16 bits, and for the A16 and C
  // layouts 4095 x 16 = 65520. The B entries with 8 and 16 rows are the smallest counts accepted,
  // leaving a single row group.
  const Shape limits[] = {{BlockLayout::AmpA8, 8191},      {BlockLayout::AmpA16, 4095},
                          {BlockLayout::AmpB8x16, 8},      {BlockLayout::AmpB16x16, 16},
                          {BlockLayout::AmpB16x16, 65535}, {BlockLayout::AmpC16, 4095},
                          {BlockLayout::AmpC16F16, 4095}};
  for (const Shape& limit : limits) {
    // The counter is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and the loop
    // would never end.
    for (std::uint32_t linear = 0; linear <= 65535; ++linear) {
      // A failure raised here fails the test with its own message; the case is added to it.
      try {
        block_coordinates(limit.layout, limit.rows, 0, static_cast<std::uint16_t>(linear));
      } catch (const vesk::Failure& failure) {
        VESK_EXPECT(false, layout_name(limit.layout) + " rows " + std::to_string(limit.rows) +
                               " position " + std::to_string(linear) + ": " + failure.message());
      }
    }
  }
}

// Row counts each layout accepts, small, odd and at the limit.
std::vector<std::uint16_t> accepted_rows(BlockLayout layout) {
  // The B lists start at one whole row group and include 12 and 20, which leave a partial group
  // over. The default branch serves AmpA16 and both C layouts, which share the limit of 4095 rows.
  switch (layout) {
    case BlockLayout::AmpA8:
      return {1, 3, 128, 8191};
    case BlockLayout::AmpB8x16:
      return {8, 12, 32, 65535};
    case BlockLayout::AmpB16x16:
      return {16, 20, 32, 65535};
    default:
      return {1, 3, 128, 4095};
  }
}

VESK_TEST(distinct_positions_never_share_a_cell) {
  for (const BlockLayout layout : all_layouts) {
    for (const std::uint16_t rows : accepted_rows(layout)) {
      std::vector<std::uint32_t> cells;
      cells.reserve(65536);
      for (std::uint32_t linear = 0; linear <= 65535; ++linear) {
        const BlockCoordinates pair =
            block_coordinates(layout, rows, 0, static_cast<std::uint16_t>(linear));
        // Row and column are 16 bits each, so the packed key is unique for each pair: {1, 2}
        // becomes 65538.
        cells.push_back(std::uint32_t{pair.row} << 16 | pair.column);
      }
      std::sort(cells.begin(), cells.end());
      // After sorting, equal keys are neighbours, and std::unique returns the end only if it found
      // none to drop.
      vesk::expect_eq(std::unique(cells.begin(), cells.end()), cells.end(),
                      layout_name(layout) + " rows " + std::to_string(rows));
    }
  }
}

VESK_TEST(ignores_the_column_count) {
  for (const BlockLayout layout : all_layouts) {
    for (const std::uint16_t rows : accepted_rows(layout)) {
      for (const std::uint16_t linear : Values{0, 5, 300, 4097, 65535}) {
        // The result for zero columns is the reference, so a column count that entered the
        // calculation, even as a divisor, would show up.
        const BlockCoordinates reference = block_coordinates(layout, rows, 0, linear);
        for (const std::uint16_t columns : Values{1, 16, 17, 65535}) {
          auto note = vesk::context(layout_name(layout), " rows ", rows, " position ", linear,
                                    " columns ", columns);
          vesk::expect_eq(block_coordinates(layout, rows, columns, linear), reference);
        }
      }
    }
  }
}

// AmpC16F16 is its own value with AmpC16's order; AmpC16 is AmpA16 plus the pair interleave.
VESK_TEST(c_operand_layouts_agree_and_differ_from_amp_a16_only_by_the_interleave) {
  const std::uint16_t interleave[] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};
  for (const std::uint16_t rows : Values{1, 7, 128, 4095}) {
    for (std::uint32_t position = 0; position <= 65535; ++position) {
      const auto linear = static_cast<std::uint16_t>(position);
      auto note = vesk::context("rows ", rows, " position ", linear);
      const BlockCoordinates c16 = block_coordinates(BlockLayout::AmpC16, rows, 0, linear);
      vesk::check_eq(block_coordinates(BlockLayout::AmpC16F16, rows, 0, linear), c16);
      const BlockCoordinates a16 = block_coordinates(BlockLayout::AmpA16, rows, 0, linear);
      // The interleave moves a column only within its group of 16. Column 18 of AmpA16 is entry 2
      // of the group starting at 16, and interleave[2] is 8, so the C layouts give column 24; the
      // row stays the same.
      const BlockCoordinates interleaved{
          a16.row, static_cast<std::uint16_t>(a16.column / 16 * 16 + interleave[a16.column % 16])};
      vesk::check_eq(c16, interleaved);
    }
  }
}

bool covers_block(BlockLayout layout, std::uint16_t rows, std::uint16_t columns) {
  // The product is taken in 32 bits, since 16-bit sides can exceed a 16-bit result. Blocks should
  // hold at most 65536 cells: beyond that the cast of linear below wraps and positions repeat.
  const std::uint32_t positions = std::uint32_t{rows} * columns;
  std::vector<bool> reached(positions, false);
  for (std::uint32_t linear = 0; linear < positions; ++linear) {
    const BlockCoordinates pair =
        block_coordinates(layout, rows, columns, static_cast<std::uint16_t>(linear));
    // This must come before the cell index is formed: a column past the end would alias a cell of
    // the next row, and a row past the end would index outside the vector.
    if (pair.row >= rows || pair.column >= columns) return false;
    const std::size_t cell = std::size_t{pair.row} * columns + pair.column;
    if (reached[cell]) return false;
    reached[cell] = true;
  }
  // As many distinct cells were reached as the block has, all of them inside it, so none is left
  // out.
  return true;
}

bool ragged_group_fits(std::uint16_t columns) {
  // A last group of fewer than 16 columns is covered only if the first entries of the interleave
  // are exactly the columns below rest. Entries 0, 1, 8 rule out 3, while the first 14 are the
  // columns 0 to 13 in some order. A rest of 0 gives false here; callers test for whole groups
  // themselves.
  const int rest = columns % 16;
  return rest == 1 || rest == 2 || rest == 14 || rest == 15;
}

// When the first rows × columns positions land exactly on the block's cells.
bool coverage_rule(BlockLayout layout, std::uint16_t rows, std::uint16_t columns) {
  switch (layout) {
    case BlockLayout::AmpA8:
      // With several rows, a narrow last panel still takes 8 columns per row: a 2 x 4 block would
      // put its 8 positions on row 0, columns 0 to 7. A single row has no such problem, as
      // positions run straight along it.
      return columns % 8 == 0 || rows == 1;
    case BlockLayout::AmpA16:
      return columns % 16 == 0 || rows == 1;
    case BlockLayout::AmpB8x16:
    case BlockLayout::AmpB16x16: {
      const std::uint16_t inner = layout == BlockLayout::AmpB8x16 ? 8 : 16;
      // Rows after the last whole group are never reached, so rows must be a multiple of inner. A
      // ragged column group works only with one row group, because otherwise the first row group
      // would use all 16 columns before the second begins.
      return rows % inner == 0 &&
             (columns % 16 == 0 || (rows == inner && ragged_group_fits(columns)));
    }
    default:
      return columns % 16 == 0 || (rows == 1 && ragged_group_fits(columns));
  }
}

VESK_TEST(covers_the_block_exactly_when_the_shape_suits_the_layout) {
  for (const BlockLayout layout : all_layouts) {
    // Fewer rows than one whole group make the B layouts raise a division by zero, which would end
    // the test.
    const std::uint16_t min_rows = layout == BlockLayout::AmpB8x16    ? 8
                                   : layout == BlockLayout::AmpB16x16 ? 16
                                                                      : 1;
    // Going up to 40 passes the group edges at 16 and 32 in both directions, with ragged sizes on
    // either side.
    for (std::uint16_t rows = min_rows; rows <= 40; ++rows) {
      for (std::uint16_t columns = 1; columns <= 40; ++columns) {
        auto note = vesk::context(layout_name(layout), " ", rows, " x ", columns);
        vesk::expect_eq(covers_block(layout, rows, columns), coverage_rule(layout, rows, columns));
      }
    }
  }
}

VESK_TEST(covers_large_blocks_of_suitable_shape) {
  VESK_EXPECT(covers_block(BlockLayout::AmpA8, 1, 65535));
  VESK_EXPECT(covers_block(BlockLayout::AmpA16, 4095, 16));
  // 8191 columns leave a rest of 15, which is allowed because 8 rows are exactly one row group.
  VESK_EXPECT(covers_block(BlockLayout::AmpB8x16, 8, 8191));
  // 256 x 256 is 65536 cells, so each 16-bit position is used exactly once.
  VESK_EXPECT(covers_block(BlockLayout::AmpB16x16, 256, 256));
  VESK_EXPECT(covers_block(BlockLayout::AmpC16, 1, 65535));
  // Both shapes below also leave a rest of 15 columns, but have two rows or two row groups, so the
  // first of them runs one column past the block.
  VESK_EXPECT(!covers_block(BlockLayout::AmpC16, 2, 32767));
  VESK_EXPECT(!covers_block(BlockLayout::AmpB8x16, 16, 4095));
}

}  // namespace
}  // namespace block_layouts
