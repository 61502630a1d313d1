// Parsing the runner's command line and environment into RunOptions.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "runner/cli/environment.hpp"
#include "runner/cli/option_table.hpp"
#include "runner/cli/run_options.hpp"
#include "vesk/run_control_settings.hpp"

namespace vesk::runner {

/// The help text was asked for (and has been written to standard output, if asked to).
struct HelpRequest {
  std::string text;
};

/// An option error; the entry prints "error: " + text.
struct OptionError {
  std::string text;
  friend bool operator==(const OptionError&, const OptionError&) = default;
};

using ParseResult = std::variant<RunOptions, HelpRequest, OptionError>;

/// What the caller does once the request is known to be valid, before the decisions only a run
/// needs: a test engine is told the run has started there. Returns the text of an error that ends
/// parsing.
using RequestAccepted = std::function<std::optional<std::string>(const RunOptions&)>;

/// Parses `args` (program name first) with `env`, `formats` being the values of --format, into
/// the run's options: the command line, the runner's variables, the engine's variables, colour
/// and terminal, and (when running) the thread count, in this order. Every error up to the
/// engine's is an OptionError, whose text the entry prints after "error: "; `accepted` runs
/// next, then the thread count is decided. The malformed shuffle-seed, time and thread-count
/// variables stop the process through the runtime's failure path instead, as a broken
/// configuration of the runner itself. A help request's text is returned before any value is
/// validated; nothing is written here at all. With `unstable_options` allowed, the unstable
/// options and variables need neither -Z nor the bootstrap variable, and the allowed-only options
/// are offered (on the command line and in the help).
[[nodiscard]] ParseResult parse_run_options(
    std::span<const std::string> args, const Environment& env,
    std::span<const FormatOption> formats, const RequestAccepted& accepted = {},
    UnstableOptions unstable_options = UnstableOptions::gated);

}  // namespace vesk::runner
