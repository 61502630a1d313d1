// The runner's entry as the two public entries share it: one ends the process on failure, the
// other returns the status to the executable's own main.
#pragma once

#include <span>

#include "vesk/descriptor.hpp"
#include "vesk/run_control_settings.hpp"

namespace vesk::runner {

/// What run_static_tests does, returning the status (0, or 101 after the error line or the
/// failed run) instead of ending the process. A failure raised on the way (a malformed argument
/// or variable) still leaves it as a Failure, which run_process turns into 101.
[[nodiscard]] int run_static_tests_status(std::span<const RegisteredTest* const> tests,
                                          const RunControlSettings& settings);

}  // namespace vesk::runner
