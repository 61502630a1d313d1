// The compact human-readable report: one character per passing or ignored test.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runner/formatters/report_formatter.hpp"
#include "runner/formatters/report_settings.hpp"
#include "runner/formatters/report_sink.hpp"

namespace vesk::runner {

/// Rows of "." and "i" with a progress note every 87 results, one line per failure, the
/// failures section and the summary line. Never shows durations.
class TerseReport final : public ReportFormatter, public TestLister {
 public:
  /// Reads colored, name_width, multithreaded and long_running_delay.
  TerseReport(std::unique_ptr<ReportSink> sink, const ReportSettings& settings);

  Status list_test(const TestDescriptor& desc, std::string_view kind) override;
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
  Status put_closing(const RunTally& tally);
  Status put_result_char(std::string_view character, ColorRole role);
  Status put_progress();
  Status put_failure_line(const TestDescriptor& desc);
  Status put_result_line(const TestDescriptor& desc, std::string_view word, ColorRole role);

  std::unique_ptr<ReportSink> sink_;
  bool colored_;
  std::uint64_t name_width_;
  bool multithreaded_;
  std::chrono::nanoseconds long_running_delay_;
  std::optional<std::string> last_ignore_reason_;  ///< The reason of the last ignored test.
  std::uint64_t progress_ = 0;                     ///< Results written so far.
  std::uint64_t column_ = 0;                       ///< Result characters on the current line.
  std::uint64_t test_count_ = 0;                   ///< Tests in the run, from begin_run.
};

}  // namespace vesk::runner
