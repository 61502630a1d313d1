// Parsing the runner's command line and environment into RunOptions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

/// The full help text for `program`.
[[nodiscard]] std::string help_text(std::string_view program);

/// Every option the runner knows, in the order of the help listing and of duplicate checks.
enum class OptionId : std::uint8_t {
  IncludeIgnored,
  Ignored,
  ForceRunInProcess,
  ExcludeShouldPanic,
  Test,
  Bench,
  List,
  FailFast,
  Help,
  Logfile,
  NoCapture,
  TestThreads,
  Skip,
  Quiet,
  Exact,
  Color,
  Format,
  ShowOutput,
  Unstable,
  ReportTime,
  EnsureTime,
  Shuffle,
  ShuffleSeed,
  NoCaptureDeprecated,
};

/// One row of the option table: drives both argument scanning and the help listing.
struct OptionRow {
  OptionId id;
  char short_name;             ///< '\0' when the option has none.
  std::string_view long_name;  ///< Empty when the option has none.
  std::string_view hint;       ///< Empty for a flag; the value's hint otherwise.
  std::string_view description;
  bool repeatable = false;  ///< May be given more than once (its values accumulate).
  bool hidden = false;      ///< Accepted, but left out of the help listing.

  [[nodiscard]] bool takes_value() const noexcept { return !hint.empty(); }
  /// The name used in duplicate errors: the long name, else the short letter.
  [[nodiscard]] std::string display_name() const;
};

/// The option table, indexed by OptionId.
[[nodiscard]] std::span<const OptionRow> option_table() noexcept;

/// The help rows of a description: trimmed, split at line ends, words wrapped greedily at 54 bytes.
[[nodiscard]] std::vector<std::string> wrap_description(std::string_view description);

/// One option's help entry (no final line end): 24-column head, then the description rows.
[[nodiscard]] std::string help_entry(const OptionRow& option);

/// An unsigned 64-bit decimal (optional leading "+"), or the reason it is not one.
struct NumberParse {
  std::optional<std::uint64_t> value;
  std::string_view reason;  ///< Empty when `value` is present.
};

/// Parses by the runner's number rule; the first offending character, read left to right, decides
/// between "invalid digit found in string" and "number too large to fit in target type".
[[nodiscard]] NumberParse parse_unsigned_number(std::string_view text) noexcept;

/// The limits in the time variable `variable`, or `fallback` when it is absent. A malformed value
/// raises a runtime failure (the runner's configuration is broken, not an option).
[[nodiscard]] TimeLimits time_limits_from_variable(std::string_view variable, TimeLimits fallback,
                                                   const EnvLookup& env);

/// The seed in the shuffle-seed variable, absent when unset; a malformed value raises a failure.
[[nodiscard]] std::optional<std::uint64_t> shuffle_seed_from_variable(const EnvLookup& env);

}  // namespace vesk::runner
