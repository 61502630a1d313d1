// Completing a run's reports when the process ends during the run: a fatal signal on any thread,
// a call to std::exit or std::quick_exit (a return from main included), a signal from outside
// (SIGTERM, SIGINT, SIGHUP, SIGQUIT), or a test past its hard timeout.
//
// The path runs on the thread the event happened on and assumes the worst of the rest of the
// process: the heap may be corrupt and any lock may be held by that thread. So it allocates
// nothing, takes no lock and writes with write(2) alone. What it writes comes from state kept
// ready as the run goes: the tally, the formatter's state (JUnit keeps its finished elements
// rendered), the running-test table (running_tests.hpp) and room for the running tests' output,
// set aside when the run begins.
//
// It does read state that the runner's thread changes, so the two take turns: the runner's
// thread marks each report operation busy, and the crash path waits (up to a few seconds) until
// no operation is in progress, then takes over; the runner's thread stops at its next operation.
// A running test's captured output is read while its other threads may still write to it.
//
// A stop signal that comes on the runner's thread in the middle of an operation is completed
// when that operation ends.
#pragma once

#include <cstddef>

#include "runner/control/outcome.hpp"
#include "runner/formatters/report_formatter.hpp"
#include "runner/formatters/tally.hpp"
#include "runtime/process/stop_signals.hpp"

namespace vesk::runner {

/// While alive, the end of the process completes the reports of `formatter` and `tally` (and
/// of the log) before it happens. One at a time; on the runner's thread.
class CrashScope {
 public:
  /// `capacity`: the most tests that can run at once.
  CrashScope(ReportFormatter& formatter, const RunTally& tally, std::size_t capacity);
  ~CrashScope();
  CrashScope(const CrashScope&) = delete;
  CrashScope& operator=(const CrashScope&) = delete;

  /// Runs `operation` (a report operation returning a value) as busy, and ends the scope's
  /// watch once it has returned when `last` is set.
  template <typename Operation>
  auto busy(Operation&& operation, bool last = false) {
    const Busy marked(last);
    return operation();
  }

 private:
  struct Busy {
    explicit Busy(bool last) noexcept;
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    bool last;
  };

  runtime::StopSignalScope stop_signals_;
};

/// Ends the run on a test past its hard timeout: the test fails with its output so far, the
/// backtrace of its thread where it gives one and "test timed out after N seconds"; the other
/// reports are completed as for a crash, and the process ends with status 101. On the runner's
/// thread, outside any report operation.
[[noreturn]] void end_run_by_timeout(const event::TestTimedOut& timed_out);

}  // namespace vesk::runner
