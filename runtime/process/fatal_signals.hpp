// The process's last words: fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and exits
// (std::exit, std::quick_exit, a return from main) are handed to one hook, which the runner sets
// while a run is in progress so that it can complete its reports.
//
// A fatal signal: a stack overflow first writes its line; then the hook runs on the faulting
// thread (on the alternate signal stack where there is one); then the process ends by the same
// signal (SIGABRT after an overflow, which aborts), with the default action restored, so the
// parent sees the real cause. A second fault while this runs ends the process at once; when
// several threads fault together, the first one reports and the others wait for the end.
//
// An exit while the hook reports a run in progress ends the process with status 101 afterwards.
//
// Signals from outside (stop_signals.hpp) and a test past its hard timeout reach the same hook,
// as Stop and Timeout events.
//
// The handlers are not installed in sanitizer builds (the sanitizer reports the fault itself),
// when the environment variable VESK_TEST_NO_CRASH_HANDLER holds a value other than "0" (signals
// are left to the system, for debuggers and core dumps), or when another handler is in place.
//
// A program built with a sanitizer (the runtime's build or only the user's, whose sanitizer then
// takes the fatal signals before these handlers could) ends through the sanitizer's own path
// after its report: its death callback, found as a weak symbol, hands a Sanitizer event to the
// hook, and the sanitizer then ends the process with its own status.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

class CaptureBuffer;

/// What ended the process.
struct FatalEvent {
  /// Stop: a signal from outside (SIGTERM, ...) ends the run. Timeout: a test ran past its hard
  /// timeout; the thread fields name that test's thread. Sanitizer: a sanitizer reported an
  /// error on that thread and is ending the process (its death callback).
  enum class Kind : std::uint8_t {
    Signal,
    StackOverflow,
    Exit,
    QuickExit,
    Exec,
    Stop,
    Timeout,
    Sanitizer
  };
  Kind kind = Kind::Signal;
  int signal = 0;                          ///< Signal number, for Signal, StackOverflow and Stop.
  bool has_address = false;                ///< The fault address means something (not for SIGABRT).
  std::uintptr_t address = 0;              ///< si_addr of the fault.
  int status = 0;                          ///< Exit status, for Exit and QuickExit.
  std::uint64_t thread_id = 0;             ///< OS id of the thread the event happened on.
  std::uintptr_t thread_handle = 0;        ///< That thread's pthread_self(), as a number.
  std::string_view thread_name;            ///< That thread's name (signal-safe copy).
  const CaptureBuffer* capture = nullptr;  ///< That thread's capture buffer, if any.
  const char* program = nullptr;           ///< What an exec was to run, for Exec.
};

/// What the hook did with an event.
enum class HookOutcome : std::uint8_t {
  NoRun,     ///< No run was in progress.
  Reported,  ///< It completed the reports of the run in progress.
  Deferred,  ///< A Stop it cannot report here and now (see stop_signals.hpp).
};

/// Called at most once per process but for deferred stops. Runs in a signal handler or an exit
/// handler: it may only use what is safe there.
using FatalHook = HookOutcome (*)(const FatalEvent& event) noexcept;

/// Installs the fatal-signal handlers once (see the header comment for when they are not).
void install_fatal_signal_handlers();

/// Sets (or, with null, clears) the hook; the first call also registers the exit handlers and
/// the sanitizer's death callback, where a sanitizer is linked in.
void set_fatal_hook(FatalHook hook) noexcept;

/// Reports `event` (a Timeout, on a thread of the runner's) through the hook and ends the process
/// with status 101. When another thread is ending the process already, waits for it to.
[[noreturn]] void end_process_after(const FatalEvent& event) noexcept;

/// The name of a signal the handlers catch ("SIGSEGV", "SIGTERM"), or "signal" for another.
[[nodiscard]] std::string_view fatal_signal_name(int signal) noexcept;

/// Ends the process by `signal` with its default action. Signal-safe.
[[noreturn]] void die_by_signal(int signal) noexcept;

namespace detail {
/// Claims the end of the process for the calling thread; false when some thread (this one
/// included) has claimed it already.
[[nodiscard]] bool try_claim_the_end() noexcept;
/// Gives up a claim that did not end the process (a deferred stop).
void release_the_end() noexcept;
/// Passes `event` to the hook in force in this process; NoRun when there is none.
[[nodiscard]] HookOutcome run_hook(const FatalEvent& event) noexcept;
/// An event of `kind` on the calling thread: its id, handle, name and capture buffer.
[[nodiscard]] FatalEvent event_here(FatalEvent::Kind kind) noexcept;
}  // namespace detail

}  // namespace vesk::runtime
