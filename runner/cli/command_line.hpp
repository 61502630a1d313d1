// Parsing the runner's command line and environment into RunOptions.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "runner/cli/environment.hpp"
#include "runner/cli/run_options.hpp"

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

/// Parses `args` (program name first) with `env` for the environment. Never exits for option
/// errors; the malformed shuffle-seed and time variables stop the process through the runtime's
/// failure path, as a broken configuration of the runner itself. A help request's text is
/// returned, not written; run_static_tests writes it. Nothing is written here at all: the
/// deprecation warning of `--logfile` is written by run_static_tests when parsing succeeded with
/// `log_file` set.
[[nodiscard]] ParseResult parse_run_options(std::span<const std::string> args,
                                            const EnvLookup& env);

}  // namespace vesk::runner
