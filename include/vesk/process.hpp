// Process start-up and the boundary between the process and the executable's entry function.
#pragma once

#include <span>
#include <string_view>

namespace vesk {

/// Prepares the process (main thread, standard descriptors, SIGPIPE, stack-overflow detection,
/// arguments), calls `entry`, and returns the exit status: 0 when it returns, 101 when a failure
/// or exception leaves it.
int run_process(int argc, char** argv, void (*entry)());

/// The process arguments recorded at start-up, the program name first.
[[nodiscard]] std::span<char* const> process_arguments() noexcept;

/// True once run_process has recorded the arguments (even when there are none).
[[nodiscard]] bool process_arguments_recorded() noexcept;

/// Ends the process with `status` after flushing standard output and, in a program built with
/// coverage, writing its counters (the runner's own exits, and those of a test's process).
[[noreturn]] void exit_process(int status);

}  // namespace vesk
