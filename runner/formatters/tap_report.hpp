// The TAP stream (version 14): a test line per finished test, a YAML block with each failure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runner/formatters/report_formatter.hpp"
#include "runner/formatters/report_settings.hpp"
#include "runner/formatters/report_sink.hpp"

namespace vesk::runner {

/// Writes "TAP version 14" when the run begins, "ok N - NAME" or "not ok N - NAME" as each test
/// finishes (an ignored one "ok N - NAME # SKIP REASON"), and the plan "1..N" last, so a run that
/// stops early (--fail-fast, a crash, a stop) still has a plan matching its test lines. A failure
/// comes with a YAML block: its first line, its location, its whole text and the test's output.
/// Never writes colour; lists nothing itself.
class TapReport final : public ReportFormatter {
 public:
  TapReport(std::unique_ptr<ReportSink> sink, const ReportSettings& settings);

  Status begin_run(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  Status test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                       std::optional<TestDuration> duration,
                       const runtime::CapturedOutput& captured_output,
                       const RunTally& tally) override;
  IoResult<bool> end_run(const RunTally& tally) override;
  void write_crash_report(const CrashReport& report, const RunTally& tally) noexcept override;

 private:
  std::unique_ptr<ReportSink> sink_;
  std::uint64_t points_ = 0;  ///< Test lines written.
};

}  // namespace vesk::runner
