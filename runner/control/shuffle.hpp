// The seeded shuffle of a run's order.
#pragma once

#include <cstdint>
#include <span>

#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// Permutes `tests` in place by the seeded, name-hashed shuffle.
void shuffle_order(std::uint64_t seed, std::span<RegisteredTest> tests);

}  // namespace vesk::runner
