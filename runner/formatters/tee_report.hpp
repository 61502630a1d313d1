// Two formatters fed the same events: the console report and a copy in another format elsewhere.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runner/formatters/report_formatter.hpp"

namespace vesk::runner {

/// Forwards every operation to `main` and to `copy`. The copy's errors never disturb the main
/// report: the first one stops the copy, and end_run returns it (prefixed with `copy_name` and
/// ": ") once the main report is complete and did not fail itself.
class TeeReport final : public ReportFormatter {
 public:
  /// `copy` may be null with `copy_error` set: a copy that could not even be opened.
  TeeReport(std::unique_ptr<ReportFormatter> main, std::unique_ptr<ReportFormatter> copy,
            std::string copy_name, std::optional<IoError> copy_error = std::nullopt);

  Status begin_run(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  Status test_starting(const TestDescriptor& desc) override;
  Status test_running_long(const TestDescriptor& desc) override;
  Status test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                       std::optional<TestDuration> duration,
                       const runtime::CapturedOutput& captured_output,
                       const RunTally& tally) override;
  IoResult<bool> end_run(const RunTally& tally) override;
  /// The main report first: it is the one a person or an engine reads on the console.
  void write_crash_report(const CrashReport& report, const RunTally& tally) noexcept override;

 private:
  /// Feeds the copy unless it has failed; keeps its first error.
  template <typename Call>
  void to_copy(Call&& call);

  std::unique_ptr<ReportFormatter> main_;
  std::unique_ptr<ReportFormatter> copy_;
  std::string copy_name_;
  std::optional<IoError> copy_error_;
};

}  // namespace vesk::runner
