// The ordered set of distinct cells that the bijection test gathers from a block's positions.
//
// A std::set costs an allocation and a tree walk per position, and sorting the gathered pairs is
// still several times slower than the mapping itself. Cells inside the block are therefore kept as
// one bit each, in row-major order, which is already (row, column) order; the rare pairs outside
// the block (only a faulty mapping yields them) go to a small ordered side set. Iteration merges
// the two, so the set still reads as one ordered set of distinct pairs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "blocked_data/blocked_data.hpp"

namespace tests {

/// Distinct (row, column) pairs, visited in ascending order; fastest for pairs inside a block.
class CoordinateSet {
 public:
  /// Pairs beyond this many in-block cells all go to the side set, so memory stays bounded.
  static constexpr std::size_t max_block_cells = std::size_t{1} << 16;

  class const_iterator;

  /// An empty set, tuned for the cells of a block of `rows` by `columns`.
  CoordinateSet(std::uint16_t rows, std::uint16_t columns);

  /// Adds `pair`; a pair already present is not added again.
  void insert(vesk::blocked_data::BlockCoordinates pair);
  /// The number of distinct pairs.
  [[nodiscard]] std::size_t size() const noexcept { return block_pairs_ + outside_.size(); }

  /// The smallest pair.
  [[nodiscard]] const_iterator begin() const;
  /// Past the largest pair.
  [[nodiscard]] const_iterator end() const;

 private:
  std::uint16_t rows_ = 0;
  std::uint16_t columns_ = 0;
  std::size_t block_cells_ = 0;
  std::vector<std::uint64_t> cell_bits_;  // bit (row * columns + column) set when present
  std::size_t block_pairs_ = 0;
  std::set<vesk::blocked_data::BlockCoordinates> outside_;
};

/// Walks the in-block bits and the side set together, always yielding the smaller pair.
class CoordinateSet::const_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = vesk::blocked_data::BlockCoordinates;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = value_type;

  /// A past-the-end iterator; only for default construction.
  const_iterator() = default;

  /// The current pair.
  [[nodiscard]] value_type operator*() const { return from_block_ ? cell_ : *outside_; }
  /// Moves to the next larger pair.
  const_iterator& operator++();
  /// Moves to the next larger pair, returning the old position.
  const_iterator operator++(int) {
    const_iterator old = *this;
    ++*this;
    return old;
  }
  /// Same position in the same set.
  friend bool operator==(const const_iterator& a, const const_iterator& b) {
    return a.cell_index_ == b.cell_index_ && a.outside_ == b.outside_;
  }

 private:
  friend class CoordinateSet;
  using OutsideIterator = std::set<vesk::blocked_data::BlockCoordinates>::const_iterator;

  const_iterator(const CoordinateSet* set, std::size_t cell_index, OutsideIterator outside)
      : set_(set), cell_index_(cell_index), outside_(outside) {}

  void next_cell();
  void choose_smaller();

  const CoordinateSet* set_ = nullptr;
  std::size_t word_index_ = 0;  // the word of `cell_bits_` that `bits_` came from
  std::uint64_t bits_ = 0;      // the bits of that word not yet visited
  std::size_t cell_index_ = 0;  // the bit `cell_` stands for; block_cells_ when exhausted
  vesk::blocked_data::BlockCoordinates cell_{0, 0};
  OutsideIterator outside_{};
  bool from_block_ = false;
};

inline CoordinateSet::CoordinateSet(std::uint16_t rows, std::uint16_t columns) {
  const std::size_t cells = std::size_t{rows} * columns;
  if (cells > max_block_cells) return;
  rows_ = rows;
  columns_ = columns;
  block_cells_ = cells;
  cell_bits_.assign((cells + 63) / 64, 0);
}

inline void CoordinateSet::insert(vesk::blocked_data::BlockCoordinates pair) {
  if (pair.row < rows_ && pair.column < columns_) [[likely]] {
    const std::size_t index = std::size_t{pair.row} * columns_ + pair.column;
    std::uint64_t& word = cell_bits_[index / 64];
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    block_pairs_ += (word & bit) == 0 ? 1 : 0;
    word |= bit;
  } else {
    outside_.insert(pair);
  }
}

inline CoordinateSet::const_iterator CoordinateSet::begin() const {
  const_iterator first(this, 0, outside_.begin());
  if (!cell_bits_.empty()) first.bits_ = cell_bits_[0];
  first.next_cell();
  first.choose_smaller();
  return first;
}

inline CoordinateSet::const_iterator CoordinateSet::end() const {
  return const_iterator(this, block_cells_, outside_.end());
}

inline CoordinateSet::const_iterator& CoordinateSet::const_iterator::operator++() {
  if (from_block_) {
    next_cell();
  } else {
    ++outside_;
  }
  choose_smaller();
  return *this;
}

// Moves `cell_` to the next present cell, one word of bits at a time. Rows are crossed by
// addition, so a dense walk divides only once per row.
inline void CoordinateSet::const_iterator::next_cell() {
  const std::vector<std::uint64_t>& words = set_->cell_bits_;
  while (bits_ == 0) {
    if (++word_index_ >= words.size()) {
      cell_index_ = set_->block_cells_;
      return;
    }
    bits_ = words[word_index_];
  }
  const std::size_t found = word_index_ * 64 + static_cast<std::size_t>(std::countr_zero(bits_));
  bits_ &= bits_ - 1;
  const std::size_t columns = set_->columns_;
  std::size_t row = cell_.row;
  std::size_t column = cell_.column + (found - cell_index_);
  if (column >= columns) {
    row += column / columns;
    column %= columns;
  }
  cell_ = {static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column)};
  cell_index_ = found;
}

inline void CoordinateSet::const_iterator::choose_smaller() {
  const bool block_left = cell_index_ < set_->block_cells_;
  const bool outside_left = outside_ != set_->outside_.end();
  from_block_ = block_left && (!outside_left || cell_ < *outside_);
}

}  // namespace tests
