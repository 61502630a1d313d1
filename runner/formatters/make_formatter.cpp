// Picking the report format for a run or a listing.
#include <utility>

#include "runner/formatters/json_report.hpp"
#include "runner/formatters/junit_report.hpp"
#include "runner/formatters/make_formatter.hpp"
#include "runner/formatters/pretty_report.hpp"
#include "runner/formatters/terse_report.hpp"

namespace vesk::runner {

std::unique_ptr<ReportFormatter> make_formatter(ReportFormat format, const ReportSettings& settings,
                                                std::unique_ptr<ReportSink> sink) {
  switch (format) {
    case ReportFormat::Pretty:
      break;
    case ReportFormat::Terse:
      return std::make_unique<TerseReport>(std::move(sink), settings);
    case ReportFormat::Json:
      return std::make_unique<JsonReport>(std::move(sink));
    case ReportFormat::Junit:
      return std::make_unique<JunitReport>(std::move(sink), settings);
  }
  return std::make_unique<PrettyReport>(std::move(sink), settings);
}

std::unique_ptr<ReportFormatter> make_listing_formatter(ReportFormat format,
                                                        std::unique_ptr<ReportSink> sink) {
  // Listings are never coloured, padded, multithreaded or timed: the default settings.
  const ReportSettings settings;
  switch (format) {
    case ReportFormat::Terse:
      return std::make_unique<TerseReport>(std::move(sink), settings);
    case ReportFormat::Json:
      return std::make_unique<JsonReport>(std::move(sink));
    case ReportFormat::Pretty:
    case ReportFormat::Junit:
      break;
  }
  // A JUnit document describes a run, so a JUnit listing is the pretty listing.
  return std::make_unique<PrettyReport>(std::move(sink), settings);
}

}  // namespace vesk::runner
