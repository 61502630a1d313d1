#include "runtime/failure/debugger_break.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>

namespace vesk::runtime {
namespace {

std::atomic<bool> break_requested{false};

void ignore_trap(int /*signal*/) {}

}  // namespace

void set_break_on_failure(bool on) noexcept {
  break_requested.store(on, std::memory_order_relaxed);
}

bool debugger_attached() noexcept {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  std::size_t used = 0;
  for (ssize_t got = 0; used + 1 < sizeof text; used += static_cast<std::size_t>(got)) {
    got = ::read(fd, text + used, sizeof text - 1 - used);
    if (got <= 0) break;
  }
  ::close(fd);
  const std::string_view status(text, used);
  constexpr std::string_view key = "\nTracerPid:";
  const std::size_t at = status.find(key);
  if (at == std::string_view::npos) return false;
  const std::size_t value = status.find_first_not_of(" \t", at + key.size());
  return value != std::string_view::npos && status[value] != '0';
}

void break_at_failure() noexcept {
  if (!break_requested.load(std::memory_order_relaxed) || !debugger_attached()) return;
  // A debugger stops at the signal and, as gdb does by default, drops it. A tracer that passes
  // it on (strace) must not end the process by it: while it is raised, SIGTRAP has a handler that
  // does nothing, and it is not blocked on this thread. The lock keeps two failing tests from
  // putting back each other's handler.
  static std::mutex lock;
  const std::scoped_lock guard(lock);
  struct sigaction quiet {};
  quiet.sa_handler = &ignore_trap;
  sigemptyset(&quiet.sa_mask);
  struct sigaction previous {};
  sigaction(SIGTRAP, &quiet, &previous);
  sigset_t trap;
  sigemptyset(&trap);
  sigaddset(&trap, SIGTRAP);
  sigset_t mask;
  pthread_sigmask(SIG_UNBLOCK, &trap, &mask);
  // The debugger stops here: `up` (or `frame N`) reaches the failed check's call in the test.
  raise(SIGTRAP);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGTRAP, &previous, nullptr);
}

}  // namespace vesk::runtime
