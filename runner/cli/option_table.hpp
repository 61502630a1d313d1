// The runner's options: one table read by the scanner, the validator and the help listing.
#pragma once

#include <cstdint>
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

}  // namespace vesk::runner
