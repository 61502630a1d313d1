// The interfaces a report format implements: listing the tests, and reporting a run.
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

/// The listing (--list) of one format. Operations come in the order declared, all on the runner's
/// thread. No argument may be kept by reference after the call returns; a lister copies what it
/// needs to keep. Every operation does nothing by default: a format overrides what it writes.
/// An error ends the listing at once: no later operation is called.
class TestLister {
 public:
  virtual ~TestLister() = default;

  /// Once, before the first list_test.
  virtual Status begin_listing() { return ok_status(); }
  /// Once per selected entry, in registration order; `kind` is "test" or "benchmark".
  virtual Status list_test(const TestDescriptor& /*desc*/, std::string_view /*kind*/) {
    return ok_status();
  }
  /// Once, after the last list_test; `tally` counts what was listed.
  virtual Status end_listing(const ListingTally& /*tally*/) { return ok_status(); }
};

/// The report of a run in one format. Operations come in the order declared, all on the
/// runner's thread but write_crash_report. No argument may be kept by reference after the call
/// returns; a formatter copies what it needs to keep. Every operation does nothing by default:
/// a format overrides what it writes. An error ends the run at once: no later operation is
/// called, not even end_run.
class ReportFormatter {
 public:
  virtual ~ReportFormatter() = default;

  /// Once, first, with the number of selected entries and the shuffle seed if shuffled.
  virtual Status begin_run(std::uint64_t /*test_count*/,
                           std::optional<std::uint64_t> /*shuffle_seed*/) {
    return ok_status();
  }
  /// Once per test, right before it starts.
  virtual Status test_starting(const TestDescriptor& /*desc*/) { return ok_status(); }
  /// At most once per test, when it has run long (multi-threaded runs only).
  virtual Status test_running_long(const TestDescriptor& /*desc*/) { return ok_status(); }
  /// Once per test, in completion order; `tally` is as it was before this test.
  virtual Status test_finished(const TestDescriptor& /*desc*/, const TestOutcome& /*outcome*/,
                               std::optional<TestDuration> /*duration*/,
                               const runtime::CapturedOutput& /*captured_output*/,
                               const RunTally& /*tally*/) {
    return ok_status();
  }
  /// Once, last; true when no test failed.
  virtual IoResult<bool> end_run(const RunTally& tally) { return tally.failed == 0; }

  /// The process is ending during the run (a fatal signal or an exit): completes the report from
  /// what it holds, the running tests failed. Runs in a signal handler: no allocation, no lock,
  /// write(2) only. Called at most once, instead of end_run, while no other operation is in
  /// progress.
  virtual void write_crash_report(const CrashReport& /*report*/,
                                  const RunTally& /*tally*/) noexcept {}
};

}  // namespace vesk::runner
