// The terminal object: standard output with the colour escapes of a terminal description.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/formatters/report_sink.hpp"

namespace vesk::runner {

/// The colour escapes of a terminal description, already expanded.
struct TerminalColors {
  /// Set-foreground escape per colour number 0..7; empty where the description cannot show it.
  std::array<std::optional<std::string>, 8> foreground;
  std::string reset;  ///< Reset-attributes escape.
};

/// The escapes of the terminal description named `term_name`; none when no description is found.
[[nodiscard]] std::optional<TerminalColors> terminal_colors_for(std::string_view term_name);

/// The report sink for standard output: a terminal object when `terminal` names a terminal
/// description that is found, else plain standard output. The run's options hold a terminal only
/// when colouring, so otherwise no description is loaded (it could change nothing).
[[nodiscard]] std::unique_ptr<ReportSink> make_stdout_sink(
    const std::optional<std::string>& terminal);

/// A sink writing to `fd` (not owned): a terminal object when `term_name` names a terminal
/// description that is found, else plain. make_stdout_sink is this for fd 1.
[[nodiscard]] std::unique_ptr<ReportSink> make_descriptor_sink(int fd, const char* term_name);

}  // namespace vesk::runner
