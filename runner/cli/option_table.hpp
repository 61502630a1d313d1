// The runner's options: one table read by the scanner, the validator and the help listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runner {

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
  Timeout,
  Isolate,
  RequireTests,
  ReportFile,
  GithubAnnotations,
  Tag,
  SkipTag,
  Break,
  Repeat,
  UntilFail,
  Retries,
  NoCaptureDeprecated,
};

/// Whether an option (or one of its values) is accepted outside the unstable mode.
enum class Stability : std::uint8_t { Stable, Unstable };

/// One value of an option that takes one of a fixed set.
struct OptionValue {
  std::string_view text;
  Stability stability = Stability::Stable;
};

/// A value of --format as the command line and the help see it. The format table
/// (formatters/report_formats.hpp) holds one per format and hands them to parsing, so the values,
/// the hint, the help lines and the error text of --format all follow that table.
struct FormatOption {
  std::string_view name;
  Stability stability = Stability::Stable;
  /// A document for programs: never coloured, and kept clear of what tests write.
  bool machine_readable = false;
  std::string_view help;  ///< Its line in the help of --format.
  /// Offered only by executables whose unstable options are allowed (as OptionRow::allowed_only).
  bool allowed_only = false;
  /// Its help line in those executables, when it says more there; empty: `help`.
  std::string_view allowed_help = {};

  /// Whether an executable offers this format.
  [[nodiscard]] bool offered(bool unstable_allowed) const noexcept {
    return unstable_allowed || !allowed_only;
  }
  /// Its help line in an executable.
  [[nodiscard]] std::string_view help_line(bool unstable_allowed) const noexcept {
    return unstable_allowed && !allowed_help.empty() ? allowed_help : help;
  }
};

/// One row of the option table: everything about an option, read by the scanner, the validator
/// and the help listing.
struct OptionRow {
  OptionId id;
  char short_name;             ///< '\0' when the option has none.
  std::string_view long_name;  ///< Empty when the option has none.
  std::string_view hint;       ///< Empty for a flag; the value's hint otherwise.
  std::string_view description;
  bool repeatable = false;  ///< May be given more than once (its values accumulate).
  bool hidden = false;      ///< Accepted, but left out of the help listing.
  Stability stability = Stability::Stable;
  /// The values accepted, in the hint's order; empty when the option takes any value.
  std::span<const OptionValue> values = {};
  /// Offered only by executables whose unstable options are allowed; in the others it is an
  /// unknown option, absent from the help, so the gated help and errors stay as they were.
  bool allowed_only = false;
  /// Its description in executables whose unstable options are allowed, when it says more (or
  /// less wrongly) there; empty: `description`. The gated help stays as it was.
  std::string_view allowed_description = {};

  [[nodiscard]] bool takes_value() const noexcept { return !hint.empty(); }
  /// Its description in an executable.
  [[nodiscard]] std::string_view description_in(bool unstable_allowed) const noexcept {
    return unstable_allowed && !allowed_description.empty() ? allowed_description : description;
  }
  /// The name used in duplicate errors: the long name, else the short letter.
  [[nodiscard]] std::string display_name() const;
  /// The position of `text` in `values`; absent when it is not one of them.
  [[nodiscard]] std::optional<std::size_t> value_index(std::string_view text) const noexcept;
};

/// Whether an executable offers `row`: every row where unstable options are allowed, all but the
/// allowed-only rows elsewhere.
[[nodiscard]] bool offered(const OptionRow& row, bool unstable_allowed) noexcept;

/// The option table, indexed by OptionId.
[[nodiscard]] std::span<const OptionRow> option_table() noexcept;

/// The row of `id`.
[[nodiscard]] const OptionRow& option_row(OptionId id) noexcept;

}  // namespace vesk::runner
