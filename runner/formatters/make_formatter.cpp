// Picking the report format for a run or a listing.
#include <unistd.h>

#include <utility>

#include "runner/formatters/json_report.hpp"
#include "runner/formatters/junit_report.hpp"
#include "runner/formatters/make_formatter.hpp"
#include "runner/formatters/pretty_report.hpp"
#include "runner/formatters/terse_report.hpp"

namespace vesk::runner {

std::unique_ptr<ReportFormatter> make_formatter(const RunOptions& options, std::uint64_t name_width,
                                                bool multithreaded,
                                                std::unique_ptr<ReportSink> sink) {
  // Colour also needs a terminal object as sink; put_colored checks that word by word.
  const bool colored = use_color(options, ::isatty(STDOUT_FILENO) == 1);
  switch (options.format) {
    case ReportFormat::Pretty:
      break;
    case ReportFormat::Terse:
      return std::make_unique<TerseReport>(std::move(sink), colored, name_width, multithreaded);
    case ReportFormat::Json:
      return std::make_unique<JsonReport>(std::move(sink));
    case ReportFormat::Junit:
      return std::make_unique<JunitReport>(std::move(sink));
  }
  return std::make_unique<PrettyReport>(std::move(sink), colored, name_width, multithreaded,
                                        options.time_options);
}

std::unique_ptr<ReportFormatter> make_listing_formatter(ReportFormat format,
                                                        std::unique_ptr<ReportSink> sink) {
  switch (format) {
    case ReportFormat::Terse:
      return std::make_unique<TerseReport>(std::move(sink), false, 0, false);
    case ReportFormat::Json:
      return std::make_unique<JsonReport>(std::move(sink));
    case ReportFormat::Pretty:
    case ReportFormat::Junit:
      break;
  }
  // A JUnit document describes a run, so a JUnit listing is the pretty listing.
  return std::make_unique<PrettyReport>(std::move(sink), false, 0, false, std::nullopt);
}

}  // namespace vesk::runner
