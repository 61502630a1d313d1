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
// The handlers are not installed in sanitizer builds (the sanitizer reports the fault itself),
// when the environment variable VESK_TEST_NO_CRASH_HANDLER holds a value other than "0" (signals
// are left to the system, for debuggers and core dumps), or when another handler is in place.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

class CaptureBuffer;

/// What ended the process.
struct FatalEvent {
  enum class Kind : std::uint8_t { Signal, StackOverflow, Exit, QuickExit, Exec };
  Kind kind = Kind::Signal;
  int signal = 0;                          ///< Signal number, for Signal and StackOverflow.
  bool has_address = false;                ///< The fault address means something (not for SIGABRT).
  std::uintptr_t address = 0;              ///< si_addr of the fault.
  int status = 0;                          ///< Exit status, for Exit and QuickExit.
  std::uint64_t thread_id = 0;             ///< OS id of the thread the event happened on.
  std::uintptr_t thread_handle = 0;        ///< That thread's pthread_self(), as a number.
  std::string_view thread_name;            ///< That thread's name (signal-safe copy).
  const CaptureBuffer* capture = nullptr;  ///< That thread's capture buffer, if any.
  const char* program = nullptr;           ///< What an exec was to run, for Exec.
};

/// Called at most once per process; true when it completed reports of a run in progress. Runs
/// in a signal handler or an exit handler: it may only use what is safe there.
using FatalHook = bool (*)(const FatalEvent& event) noexcept;

/// Installs the fatal-signal handlers once (see the header comment for when they are not).
void install_fatal_signal_handlers();

/// Sets (or, with null, clears) the hook; the first call also registers the exit handlers.
void set_fatal_hook(FatalHook hook) noexcept;

/// The name of a signal the handlers catch ("SIGSEGV"), or "signal" for another.
[[nodiscard]] std::string_view fatal_signal_name(int signal) noexcept;

/// Ends the process by `signal` with its default action. Signal-safe.
[[noreturn]] void die_by_signal(int signal) noexcept;

}  // namespace vesk::runtime
