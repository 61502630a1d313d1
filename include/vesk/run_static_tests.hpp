// The runner's entry: hand it a constant list of tests from an executable's entry function.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "vesk/bencher.hpp"
#include "vesk/descriptor.hpp"
#include "vesk/registered_tests.hpp"
#include "vesk/run_control_settings.hpp"

namespace vesk {

/// Reads the process arguments, then prints help, lists, or runs `tests`. Returns normally on
/// success; ends the process with status 101 otherwise. `settings` lets an embedding executable
/// choose its own words and delays (e.g. a shorter long-running warning); users cannot.
///
/// The run refers to the entries rather than copying them: they must live until the process
/// ends, as registered entries do.
///
/// Refused with an error line and status 101 before anything else: a call from an executable
/// whose arguments run_process never recorded, and two entries with the same name.
void run_static_tests(std::span<const RegisteredTest* const> tests,
                      const RunControlSettings& settings = {});

/// The JUnit root word derived from a program path: its file name, with every character other
/// than an ASCII letter, digit or "_" replaced by "_" ("./bin/my-tests" gives "my_tests"); "main"
/// for an empty name.
[[nodiscard]] std::string program_root_word(std::string_view program);

}  // namespace vesk
