// The seeded shuffle of a run's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "runner/control/siphash.hpp"
#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// The hash of the shuffled names, in their order before the shuffle, that every step mixes in.
class ShuffleNamesHash {
 public:
  /// Starts the hash of `count` names.
  explicit ShuffleNamesHash(std::size_t count);
  /// Adds the next name.
  void add(std::string_view name);
  /// The hash of the names added.
  [[nodiscard]] std::uint64_t finish() const noexcept;

 private:
  SipHasher13 hasher_;
};

/// Step `i` of the shuffle of `count` items: advances `state` and gives the position, at `i` or
/// after it, that position `i` swaps with.
[[nodiscard]] std::size_t shuffle_step(std::uint64_t& state, std::uint64_t names_hash,
                                       std::size_t i, std::size_t count) noexcept;

/// Permutes `items` in place by the seeded, name-hashed shuffle; `name_of(item)` is an item's
/// test name.
template <typename Item, typename NameOf>
void shuffle_order(std::uint64_t seed, std::span<Item> items, NameOf&& name_of) {
  ShuffleNamesHash hash(items.size());
  for (const Item& item : items) hash.add(name_of(item));
  const std::uint64_t names = hash.finish();
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::size_t other = shuffle_step(state, names, i, items.size());
    if (other != i) std::swap(items[i], items[other]);
  }
}

/// Permutes `tests` in place by the seeded, name-hashed shuffle.
void shuffle_order(std::uint64_t seed, std::span<RegisteredTest> tests);

}  // namespace vesk::runner
