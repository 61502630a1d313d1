// The interface every report format implements.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runner/control/outcome.hpp"
#include "runner/formatters/crash_text.hpp"
#include "runner/formatters/tally.hpp"
#include "runner/io_result.hpp"

namespace vesk::runner {

/// Operations in the order they are called. All run on the runner's thread. No argument may be
/// kept by reference after the call returns; a formatter copies what it needs to keep.
class ReportFormatter {
 public:
  virtual ~ReportFormatter() = default;

  /// List mode: once, before the first list_test.
  virtual Status begin_listing() = 0;
  /// List mode: once per selected entry; `kind` is "test" or "benchmark".
  virtual Status list_test(const TestDescriptor& desc, std::string_view kind) = 0;
  /// List mode: once, after the last list_test.
  virtual Status end_listing(const ListingTally& tally) = 0;

  /// Run mode: once, with the number of selected entries and the shuffle seed if shuffled.
  virtual Status begin_run(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) = 0;
  /// Run mode: once per test, right before it starts.
  virtual Status test_starting(const TestDescriptor& desc) = 0;
  /// Run mode: at most once per test, when it has run long (multi-threaded runs only).
  virtual Status test_running_long(const TestDescriptor& desc) = 0;
  /// Run mode: once per test, in completion order; `tally` is as it was before this test.
  virtual Status test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                               std::optional<TestDuration> duration,
                               const runtime::CapturedOutput& captured_output,
                               const RunTally& tally) = 0;
  /// Run mode: once, last; true when no test failed.
  virtual IoResult<bool> end_run(const RunTally& tally) = 0;

  /// The process is ending during the run (a fatal signal or an exit): completes the report from
  /// what it holds, the running tests failed. Runs in a signal handler: no allocation, no lock,
  /// write(2) only. Called instead of end_run, while no other operation is in progress.
  virtual void write_crash_report(const CrashReport& /*report*/,
                                  const RunTally& /*tally*/) noexcept {}
};

}  // namespace vesk::runner
