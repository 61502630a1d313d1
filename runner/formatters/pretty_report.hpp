// The default human-readable report: one line per test, sections and a summary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runner/cli/run_options.hpp"
#include "runner/formatters/report_formatter.hpp"
#include "runner/formatters/report_settings.hpp"
#include "runner/formatters/report_sink.hpp"

namespace vesk::runner {

/// "test NAME ... ok" lines, failure sections with captured output, and the summary line.
class PrettyReport final : public ReportFormatter, public TestLister {
 public:
  /// Reads colored, name_width, multithreaded, time_options and long_running_delay.
  PrettyReport(std::unique_ptr<ReportSink> sink, const ReportSettings& settings);

  Status list_test(const TestDescriptor& desc, std::string_view kind) override;
  Status end_listing(const ListingTally& tally) override;
  Status begin_run(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  Status test_starting(const TestDescriptor& desc) override;
  Status test_running_long(const TestDescriptor& desc) override;
  Status test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                       std::optional<TestDuration> duration,
                       const runtime::CapturedOutput& captured_output,
                       const RunTally& tally) override;
  IoResult<bool> end_run(const RunTally& tally) override;
  void write_crash_report(const CrashReport& report, const RunTally& tally) noexcept override;

 private:
  Status put_result(const TestDescriptor& desc, const TestOutcome& outcome);
  Status put_duration(const TestDescriptor& desc, std::optional<TestDuration> duration);
  Status put_closing(const RunTally& tally);

  std::unique_ptr<ReportSink> sink_;
  bool colored_;
  std::uint64_t name_width_;
  bool multithreaded_;
  std::optional<TimeOptions> time_options_;
  std::chrono::nanoseconds long_running_delay_;
};

}  // namespace vesk::runner
