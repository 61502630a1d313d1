// The runner's entry: hand it a constant list of tests from an executable's entry function.
#pragma once

#include <span>

#include "vesk/bencher.hpp"
#include "vesk/descriptor.hpp"
#include "vesk/run_control_settings.hpp"

namespace vesk::runner {

/// Reads the process arguments, then prints help, lists, or runs `tests`. Returns normally on
/// success; ends the process with status 101 otherwise. `settings` lets an embedding executable
/// tune run control (e.g. a shorter long-running warning); users cannot.
void run_static_tests(std::span<const RegisteredTest* const> tests,
                      const RunControlSettings& settings = {});

}  // namespace vesk::runner
