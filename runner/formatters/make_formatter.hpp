// The four report formats and the factory that picks one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runner/cli/run_options.hpp"
#include "runner/formatters/report_formatter.hpp"
#include "runner/formatters/report_settings.hpp"

namespace vesk::runner {

class PrettyReport;  // pretty_report.hpp
class TerseReport;   // terse_report.hpp
class JsonReport;    // json_report.hpp
class JunitReport;   // junit_report.hpp

/// The run-mode formatter for `format` with `settings`, writing to `sink`.
[[nodiscard]] std::unique_ptr<ReportFormatter> make_formatter(ReportFormat format,
                                                              const ReportSettings& settings,
                                                              std::unique_ptr<ReportSink> sink);

/// The list-mode formatter: pretty for Pretty and Junit, terse for Terse, JSON for Json.
[[nodiscard]] std::unique_ptr<ReportFormatter> make_listing_formatter(
    ReportFormat format, std::unique_ptr<ReportSink> sink);

}  // namespace vesk::runner
