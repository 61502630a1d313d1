// How one block of a matrix-product operand is stored for the matrix unit, and which cell of the
// block each stored position holds.
#pragma once

#include <compare>
#include <cstdint>

#include "blocked_data/checked_arith.hpp"

namespace vesk::blocked_data {

/// The stored element order of one operand block.
enum class BlockLayout : std::uint8_t {
  AmpA8,      ///< A operand: strips of 8 columns, row by row.
  AmpA16,     ///< A operand: strips of 16 columns, row by row.
  AmpB8x16,   ///< B operand: panels of 8 rows by 16 columns, as 16 load channels.
  AmpB16x16,  ///< B operand: panels of 16 rows by 16 columns, as 16 load channels.
  AmpC16,     ///< C operand: strips of 16 columns, row by row, pair-interleaved.
  AmpC16F16,  ///< C operand: a layout value of its own with the same order as AmpC16.
};

/// A cell of a block; ordered by row, then column.
struct BlockCoordinates {
  std::uint16_t row;     ///< Counted from the block's first row.
  std::uint16_t column;  ///< Counted from the block's first column.

  /// Lexicographic order: row first.
  friend constexpr auto operator<=>(const BlockCoordinates&, const BlockCoordinates&) = default;
};

namespace detail {

// Every step is checked 16-bit arithmetic: a bad row count raises at the step that breaks, and the
// steps run in their documented order so the first failure is always the same one.

/// The A-operand order: strips of `inner_micro_dimension` columns, row by row.
inline BlockCoordinates amp_a_coordinates(std::uint16_t inner_micro_dimension, std::uint16_t rows,
                                          std::uint16_t linear) {
  const std::uint16_t panel_elements = checked_mul(rows, inner_micro_dimension);
  const std::uint16_t panel = checked_div(linear, panel_elements);
  const std::uint16_t panel_offset = checked_rem(linear, panel_elements);
  const std::uint16_t row = checked_div(panel_offset, inner_micro_dimension);
  const std::uint16_t strip_start = checked_mul(panel, inner_micro_dimension);
  const std::uint16_t column_in_strip = checked_rem(panel_offset, inner_micro_dimension);
  const std::uint16_t column = checked_add(strip_start, column_in_strip);
  return {row, column};
}

/// The column, within a group of 16, of the given place: pairs alternate between the two halves.
inline std::uint16_t pair_interleaved_column(std::uint16_t place) {
  const std::uint16_t stored_pair = checked_div(place, 2);
  const std::uint16_t half = checked_rem(stored_pair, 2);
  const std::uint16_t half_start = checked_mul(half, 4);
  const std::uint16_t pair_in_half = checked_div(stored_pair, 2);
  const std::uint16_t logical_pair = checked_add(half_start, pair_in_half);
  const std::uint16_t pair_start = checked_mul(logical_pair, 2);
  const std::uint16_t place_in_pair = checked_rem(place, 2);
  return checked_add(pair_start, place_in_pair);
}

/// The B-operand order: panels of `inner_micro_dimension` rows by 16 columns, as load channels.
inline BlockCoordinates amp_b_coordinates(std::uint16_t inner_micro_dimension, std::uint16_t rows,
                                          std::uint16_t linear) {
  const std::uint16_t panel_elements = checked_mul(inner_micro_dimension, 16);
  const std::uint16_t panel = checked_div(linear, panel_elements);
  const std::uint16_t panel_offset = checked_rem(linear, panel_elements);
  const std::uint16_t inner_groups = checked_div(rows, inner_micro_dimension);
  const std::uint16_t column_group = checked_div(panel, inner_groups);
  const std::uint16_t inner_group = checked_rem(panel, inner_groups);
  const std::uint16_t load_channel = checked_div(panel_offset, inner_micro_dimension);
  const std::uint16_t inner_in_group = checked_rem(panel_offset, inner_micro_dimension);
  const std::uint16_t column_in_group = pair_interleaved_column(load_channel);
  const std::uint16_t group_top = checked_mul(inner_group, inner_micro_dimension);
  const std::uint16_t row = checked_add(group_top, inner_in_group);
  const std::uint16_t group_start = checked_mul(column_group, 16);
  const std::uint16_t column = checked_add(group_start, column_in_group);
  return {row, column};
}

/// The C-operand order: strips of 16 columns, row by row, pair-interleaved.
inline BlockCoordinates amp_c_coordinates(std::uint16_t rows, std::uint16_t linear) {
  const std::uint16_t panel_elements = checked_mul(rows, 16);
  const std::uint16_t panel = checked_div(linear, panel_elements);
  const std::uint16_t panel_offset = checked_rem(linear, panel_elements);
  const std::uint16_t physical_column = checked_rem(panel_offset, 16);
  const std::uint16_t row = checked_div(panel_offset, 16);
  const std::uint16_t column_in_strip = pair_interleaved_column(physical_column);
  const std::uint16_t strip_start = checked_mul(panel, 16);
  const std::uint16_t column = checked_add(strip_start, column_in_strip);
  return {row, column};
}

}  // namespace detail

/// The cell of a block of `rows` rows that holds the element stored at position `linear`.
/// `_columns` is accepted for the callers' convenience and never read. Raises a checked-arithmetic
/// failure when `rows` does not suit the layout. Pure and thread-safe.
inline BlockCoordinates block_coordinates(BlockLayout layout, std::uint16_t rows,
                                          [[maybe_unused]] std::uint16_t _columns,
                                          std::uint16_t linear) {
  switch (layout) {
    case BlockLayout::AmpA8:
      return detail::amp_a_coordinates(8, rows, linear);
    case BlockLayout::AmpA16:
      return detail::amp_a_coordinates(16, rows, linear);
    case BlockLayout::AmpB8x16:
      return detail::amp_b_coordinates(8, rows, linear);
    case BlockLayout::AmpB16x16:
      return detail::amp_b_coordinates(16, rows, linear);
    case BlockLayout::AmpC16:
    case BlockLayout::AmpC16F16:
      break;
  }
  // Values outside the enumeration are never formed; they get the C-operand order.
  return detail::amp_c_coordinates(rows, linear);
}

}  // namespace vesk::blocked_data
