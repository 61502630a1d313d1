// Sharding as distributed test engines ask for it: every engine process runs one share of the
// selected tests, and the shares together run each test exactly once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runner/cli/environment.hpp"
#include "runner/cli/run_options.hpp"
#include "vesk/descriptor.hpp"

namespace vesk::runner {

inline constexpr std::string_view total_shards_variable = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view shard_index_variable = "TEST_SHARD_INDEX";

/// The shard the two variables ask for, none when both are unset, or the text of the error when
/// only one is set, a value is not a number, the total is 0 or the index is not below it.
using ShardRequest = std::variant<std::optional<Shard>, std::string>;

/// Reads the shard variables through `env`.
[[nodiscard]] ShardRequest shard_from_environment(const EnvLookup& env);

/// Keeps the tests at positions p with p % total == index, in their order. Taken from the
/// selection in registration order, so every process of an engine agrees on the shares whatever
/// order each one later runs its share in.
template <class Entry>
void keep_shard(const Shard& shard, std::vector<Entry>& tests) {
  std::size_t kept = 0;
  for (std::size_t position = 0; position < tests.size(); ++position) {
    if (position % shard.total != shard.index) continue;
    if (kept != position) tests[kept] = std::move(tests[position]);
    ++kept;
  }
  tests.erase(tests.begin() + static_cast<std::ptrdiff_t>(kept), tests.end());
}

}  // namespace vesk::runner
