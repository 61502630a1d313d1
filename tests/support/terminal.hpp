// Runs a program on a real pseudo-terminal, to see exactly the bytes a person's terminal gets.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace vesk::test_support {

/// How to start the child on a pseudo-terminal (standard input, output and error all on it).
struct TerminalOptions {
  std::vector<std::string> args;  ///< Arguments after the program name.
  /// Environment overrides on top of the current environment: a value sets, nullopt unsets.
  std::map<std::string, std::optional<std::string>> env;
  std::chrono::milliseconds timeout{120'000};  ///< The child is killed after this long.
};

/// Runs `program` on a new pseudo-terminal; ProcessResult::out holds every byte the terminal
/// received (line ends arrive as CR LF), ProcessResult::err stays empty.
[[nodiscard]] ProcessResult run_on_terminal(const std::string& program,
                                            const TerminalOptions& options = {});

}  // namespace vesk::test_support
