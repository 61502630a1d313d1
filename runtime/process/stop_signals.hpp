// Signals from outside that end a run: SIGTERM (a test engine's timeout, a CI cancel), SIGINT
// (Ctrl-C, sent to the whole process group), SIGHUP and SIGQUIT. While a run is in progress
// each of them is handed to the fatal hook as a Stop event, so that the reports are completed;
// then the process ends by the same signal with its default action, so the parent sees it.
//
// The handler runs on whichever thread the system picks. On the runner's thread in the middle
// of a report operation the hook cannot report (that report is half-written), so it defers the
// stop: the runner's thread completes it once the operation is over (complete_deferred_stop).
// A second stop signal, or one that comes while the process is ending already, ends the process
// at once.
//
// Handlers are installed only for signals whose disposition is the default (someone else's
// handler, or an ignored signal, stays as it is), and not when VESK_TEST_NO_CRASH_HANDLER holds
// a value other than "0". They are put back to the default when the scope ends; a child that
// execs starts with the default anyway, and nothing is left blocked.
#pragma once

namespace vesk::runtime {

/// While alive, the stop signals complete the run's reports before they end the process.
class StopSignalScope {
 public:
  StopSignalScope();
  ~StopSignalScope();
  StopSignalScope(const StopSignalScope&) = delete;
  StopSignalScope& operator=(const StopSignalScope&) = delete;

 private:
  unsigned installed_ = 0;  ///< One bit per stop signal, in stop_signals' order.
};

/// The signal of a stop the hook deferred, or 0. Cheap: one atomic load.
[[nodiscard]] int deferred_stop_signal() noexcept;

/// Completes a deferred stop: the hook reports it, then the process ends by its signal.
[[noreturn]] void complete_deferred_stop() noexcept;

}  // namespace vesk::runtime
