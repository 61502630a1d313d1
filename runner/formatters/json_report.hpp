// The machine-readable stream: one JSON object per line for each runner event.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runner/formatters/report_formatter.hpp"
#include "runner/formatters/report_sink.hpp"

namespace vesk::runner {

/// Writes each event as one line "{ "key": value, ... }", with a single write per line (a line
/// with a long captured output goes out in pieces of at most 64 KiB, escaped as it is written,
/// never held whole). Keeps no state between events and never writes colour. Text values are
/// decoded as UTF-8 with replacement before they are escaped, so every line is valid JSON.
class JsonReport final : public ReportFormatter, public TestLister {
 public:
  /// Writes every line to `sink`.
  explicit JsonReport(std::unique_ptr<ReportSink> sink);

  Status begin_listing() override;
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
  std::unique_ptr<ReportSink> sink_;
};

}  // namespace vesk::runner
