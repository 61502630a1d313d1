#include "runtime/process/fatal_signals.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/thread_identity.hpp"
#include "runtime/interpose/hooks.hpp"
#include "runtime/process/sanitizer_deaths.hpp"
#include "runtime/process/stack_overflow.hpp"

namespace vesk::runtime {

namespace {

constexpr int failure_status = 101;
constexpr std::array fatal_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<FatalHook> current_hook{nullptr};
// The process that set the hook: the child of a fork inherits the hook but not the run, so its
// crashes and exits are its own and must not write reports into the parent's output.
std::atomic<pid_t> hook_process{0};
// The thread that owns the process's end; 0 while nothing is fatal yet.
std::atomic<std::uint64_t> ending_thread{0};

[[noreturn]] void wait_for_the_end() noexcept {
  for (;;) pause();
}

// The first thread to get here reports; a thread that gets here again has faulted while
// reporting, and one that comes later waits for the first to end the process.
bool claim_the_end(std::uint64_t self) noexcept {
  std::uint64_t expected = 0;
  if (ending_thread.compare_exchange_strong(expected, self)) return true;
  if (expected == self) return false;
  wait_for_the_end();
}

FatalHook hook_in_force() noexcept {
  const FatalHook hook = current_hook.load(std::memory_order_acquire);
  if (hook == nullptr || hook_process.load(std::memory_order_acquire) != getpid()) return nullptr;
  return hook;
}

}  // namespace

bool detail::try_claim_the_end() noexcept {
  std::uint64_t expected = 0;
  return ending_thread.compare_exchange_strong(expected, current_os_thread_id());
}

void detail::release_the_end() noexcept {
  ending_thread.store(0);
}

HookOutcome detail::run_hook(const FatalEvent& event) noexcept {
  const FatalHook hook = hook_in_force();
  return hook != nullptr ? hook(event) : HookOutcome::NoRun;
}

FatalEvent detail::event_here(FatalEvent::Kind kind) noexcept {
  FatalEvent event;
  event.kind = kind;
  event.thread_id = current_os_thread_id();
  event.thread_handle = static_cast<std::uintptr_t>(pthread_self());
  event.thread_name = signal_safe_thread_name();
  event.capture = thread_capture().get();
  return event;
}

namespace {

using detail::event_here;
using detail::run_hook;

void handle_fatal_signal(int signal, siginfo_t* info, void* context) {
  const std::uint64_t self = current_os_thread_id();
  if (!claim_the_end(self)) die_by_signal(signal);
  const bool overflow = detail::is_stack_overflow(signal, *info, context);
  if (overflow) detail::write_overflow_line();
  FatalEvent event =
      event_here(overflow ? FatalEvent::Kind::StackOverflow : FatalEvent::Kind::Signal);
  event.signal = signal;
  event.has_address = signal != SIGABRT;
  event.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  static_cast<void>(run_hook(event));
  die_by_signal(overflow ? SIGABRT : signal);
}

// An exit or exec: a run in progress is reported and the process ends with status 101;
// otherwise it returns and the call goes on as usual.
void handle_exit(FatalEvent::Kind kind, int status, const char* program = nullptr) noexcept {
  if (hook_in_force() == nullptr) return;
  const std::uint64_t self = current_os_thread_id();
  if (!claim_the_end(self)) return;
  FatalEvent event = event_here(kind);
  event.status = status;
  event.program = program;
  if (run_hook(event) == HookOutcome::Reported) _exit(failure_status);
  ending_thread.store(0);
}

}  // namespace

void end_process_after(const FatalEvent& event) noexcept {
  static_cast<void>(claim_the_end(current_os_thread_id()));
  static_cast<void>(run_hook(event));
  _exit(failure_status);
}

void interpose::before_quick_exit(int status) noexcept {
  handle_exit(FatalEvent::Kind::QuickExit, status);
}

void interpose::before_immediate_exit(int status) noexcept {
  handle_exit(FatalEvent::Kind::Exit, status);
}

void interpose::before_exec(const char* program) noexcept {
  handle_exit(FatalEvent::Kind::Exec, 0, program);
}

namespace {

void on_process_exit(int status, void* /*unused*/) {
  handle_exit(FatalEvent::Kind::Exit, status);
}

// After a sanitizer's report, on the thread it found the error on; the sanitizer ends the process
// when this returns. A second error while the reports are written (this thread owns the end
// already) leaves them as they are.
void on_sanitizer_death() {
  if (hook_in_force() == nullptr || !claim_the_end(current_os_thread_id())) return;
  static_cast<void>(run_hook(event_here(FatalEvent::Kind::Sanitizer)));
}

void install_for(int signal) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) return;
  // Someone else's handler stays in charge.
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_sigaction = &handle_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

bool handlers_refused() {
  const char* value = std::getenv("VESK_TEST_NO_CRASH_HANDLER");
  return value != nullptr && std::strcmp(value, "0") != 0;
}

}  // namespace

void install_fatal_signal_handlers() {
  if (!detail::fault_handling_compiled()) return;
  static std::once_flag once;
  std::call_once(once, [] {
    if (handlers_refused()) return;
    for (const int signal : fatal_signals) install_for(signal);
  });
}

void set_fatal_hook(FatalHook hook) noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    on_exit(&on_process_exit, nullptr);
    detail::set_sanitizer_death_callbacks(&on_sanitizer_death);
  });
  hook_process.store(getpid(), std::memory_order_release);
  current_hook.store(hook, std::memory_order_release);
}

std::string_view fatal_signal_name(int signal) noexcept {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "signal";
  }
}

void die_by_signal(int signal) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // Not reached: the default action of these signals ends the process.
}

}  // namespace vesk::runtime
