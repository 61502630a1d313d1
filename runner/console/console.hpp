// The console driver: turns run events into report calls, the tally and the log.
#pragma once

#include <span>

#include "runner/cli/run_options.hpp"
#include "runner/control/run_control.hpp"
#include "runner/formatters/report_formatter.hpp"
#include "runner/io_result.hpp"

namespace vesk::runner {

/// Runs the tests and reports to `sink` (standard output when null); true when none failed.
[[nodiscard]] IoResult<bool> run_console(const RunOptions& options,
                                         std::span<const RegisteredTest* const> tests,
                                         std::unique_ptr<ReportSink> sink = nullptr,
                                         const RunControlSettings& settings = {});

/// Lists the selected tests to `sink` (standard output when null).
[[nodiscard]] Status list_console(const RunOptions& options,
                                  std::span<const RegisteredTest* const> tests,
                                  std::unique_ptr<ReportSink> sink = nullptr);

/// Applies one event: log line, formatter call, tally update.
[[nodiscard]] Status apply_run_event(const RunEvent& event, ReportFormatter& formatter,
                                     RunTally& tally);

}  // namespace vesk::runner
