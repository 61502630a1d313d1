// The report formats: one entry each, read by the command line, the help, the entry and the
// console. Adding a format is one entry here and one class.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "runner/cli/option_table.hpp"
#include "runner/formatters/report_formatter.hpp"
#include "runner/formatters/report_settings.hpp"
#include "runner/formatters/report_sink.hpp"

namespace vesk::runner {

/// Everything about one format.
struct ReportFormatEntry {
  /// Its name, whether it needs the unstable mode, whether it is machine-readable, its help line.
  FormatOption option;
  /// The run's report with `settings`, writing to `sink`.
  std::unique_ptr<ReportFormatter> (*make_report)(std::unique_ptr<ReportSink> sink,
                                                  const ReportSettings& settings);
  /// The listing, writing to `sink`. A format whose document describes a run lists as another
  /// format does.
  std::unique_ptr<TestLister> (*make_listing)(std::unique_ptr<ReportSink> sink);
};

/// Every format, in the order of the help and of the --format error.
[[nodiscard]] std::span<const ReportFormatEntry> report_formats() noexcept;

/// The formats' options, in the same order: what parsing and the help are given.
[[nodiscard]] std::span<const FormatOption> format_options() noexcept;

/// The entry named `name`; the first entry when none is (parsing only ever names an entry).
[[nodiscard]] const ReportFormatEntry& report_format(std::string_view name) noexcept;

}  // namespace vesk::runner
