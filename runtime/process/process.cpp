#include "vesk/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/backtrace.hpp"
#include "runtime/failure/failure_report.hpp"
#include "runtime/failure/thread_identity.hpp"
#include "runtime/process/process_start.hpp"
#include "runtime/process/stack_overflow.hpp"
#include "runtime/threads/forced_unwind.hpp"
#include "vesk/exception_value.hpp"
#include "vesk/failure.hpp"

// Defined when the program is linked with GCC's coverage library (and its link keeps the symbol,
// see docs/guide.md): the counters are otherwise written only by exit handlers that _Exit skips.
extern "C" void __gcov_dump() __attribute__((weak));  // NOLINT: the coverage library's name.

namespace vesk {

namespace {

constexpr int failure_status = 101;

std::span<char* const> recorded_arguments;
bool arguments_recorded = false;

// Static, so it is valid for the main thread's whole life and away from its stack.
alignas(16) std::array<std::byte, runtime::signal_stack_size> main_signal_stack;

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself, since the lower ones are open by now.
    if (open("/dev/null", O_RDWR) != fd) std::abort();
  }
}

void ignore_broken_pipe(int /*signal*/) {}

// A write to a pipe without a reader must fail with EPIPE, not end the runner, whose report may
// go to such a pipe. A handler that does nothing gives that, and exec resets it, so every program
// a test starts gets SIGPIPE at its default as in a bare program; an ignored disposition would be
// inherited (`yes | head` would run for ever). A disposition the process started with stays.
void survive_broken_pipes() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
      current.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = &ignore_broken_pipe;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  // A forked child that does not exec is a program of its own too.
  pthread_atfork(nullptr, nullptr, [] {
    struct sigaction now {};
    if (sigaction(SIGPIPE, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
        now.sa_handler == &ignore_broken_pipe) {
      signal(SIGPIPE, SIG_DFL);
    }
  });
}

void call_entry(void (*entry)()) {
  runtime::call_with_backtrace_boundary(
      [](void* context) { (*static_cast<void (**)()>(context))(); }, static_cast<void*>(&entry));
}

VESK_HANDLES_THREAD_END int run_entry(void (*entry)()) {
  try {
    call_entry(entry);
    return 0;
  } catch (const Failure&) {
    return failure_status;  // Its report was written when it was raised.
  } catch (vesk::runtime::ForcedUnwind&) {
    throw;
  } catch (...) {
    if (vesk::runtime::forced_unwinding()) throw;
    const CaughtException caught = describe_current_exception();
    runtime::write_exception_report(caught.value, caught.type_name);
    return failure_status;
  }
}

void flush_standard_output() {
  // Another thread holding standard output at this point keeps it; the flush is skipped.
  std::unique_lock lock(runtime::detail::standard_streams_lock(), std::try_to_lock);
  if (!lock.owns_lock()) return;
  std::cout.flush();
}

}  // namespace

int run_process(int argc, char** argv, void (*entry)()) {
  runtime::detail::set_report_thread_name("main");
  open_standard_descriptors();
  survive_broken_pipes();
  runtime::install_stack_overflow_handler();
  static const runtime::StackOverflowGuard main_guard(main_signal_stack);
  runtime::prepare_backtraces();
  recorded_arguments = {argv, static_cast<std::size_t>(argc)};
  arguments_recorded = true;
  runtime::run_process_start_hooks();
  const int status = run_entry(entry);
  flush_standard_output();
  return status;
}

std::span<char* const> process_arguments() noexcept {
  return recorded_arguments;
}

bool process_arguments_recorded() noexcept {
  return arguments_recorded;
}

void exit_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  if (&__gcov_dump != nullptr) __gcov_dump();
  std::_Exit(status);
}

}  // namespace vesk
