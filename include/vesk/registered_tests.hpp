// The tests the registration macros made, for an entry function of one's own (vesk::run_all runs
// them): `vesk::run_static_tests(vesk::registered_tests(), settings)`.
#pragma once

#include <span>

#include "vesk/descriptor.hpp"

namespace vesk {

/// Every test registered with the macros in this program, sorted by name. Call it after static
/// initialisation (from the entry function), not during it: the first call makes the tests of
/// the records (and evaluates the ranges of VESK_TEST_EACH).
[[nodiscard]] std::span<const RegisteredTest* const> registered_tests();

}  // namespace vesk
