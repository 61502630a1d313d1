// Sharding as distributed test engines ask for it: every engine process runs one share of the
// selected tests, and the shares together run each test exactly once. The shard itself is read
// with the other engine variables (cli/engine_variables.hpp).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "runner/cli/run_options.hpp"
#include "vesk/descriptor.hpp"

namespace vesk::runner {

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
