// Sharding as distributed test engines ask for it: every engine process runs one share of the
// selected tests, and the shares together run each test exactly once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/cli/environment.hpp"
#include "runner/cli/run_options.hpp"
#include "runner/test_descriptor.hpp"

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
void keep_shard(const Shard& shard, std::vector<RegisteredTest>& tests);

}  // namespace vesk::runner
