// Detection of a thread running past the end of its stack. A fault counts as an overflow when it
// lies in the guard area below the thread's stack, or when the thread's stack pointer has left
// the stack's low end and the fault is near it (a frame larger than the guard jumps past it).
// The fatal-signal handler (fatal_signals.hpp) asks is_stack_overflow and writes the overflow
// line; any other fault is a crash.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace vesk::runtime {

/// Size of the alternate signal stack each guarded thread provides.
inline constexpr std::size_t signal_stack_size = 64 * 1024;

/// Guard size spawn_thread asks for: larger than any frame worth reporting (1 MiB), so a big
/// frame lands in the guard rather than in the mapping below it. Only address space, no memory.
inline constexpr std::size_t generous_guard_size = 2 * 1024 * 1024;

/// Installs the process-wide fatal-signal handlers once (see install_fatal_signal_handlers).
void install_stack_overflow_handler();

/// Asks `attributes` for the generous guard, for threads whose overflows must be caught.
void request_generous_guard(pthread_attr_t& attributes) noexcept;

/// While alive, the calling thread's stack faults are recognised: records the thread's stack
/// bounds and runs the fault handler on `signal_stack`, which must outlive the guard. A thread
/// start routine that creates threads by other means (an interposed pthread_create) uses this too.
class StackOverflowGuard {
 public:
  explicit StackOverflowGuard(std::span<std::byte> signal_stack) noexcept;
  ~StackOverflowGuard();
  StackOverflowGuard(const StackOverflowGuard&) = delete;
  StackOverflowGuard& operator=(const StackOverflowGuard&) = delete;

 private:
  bool active_ = false;
};

/// For a thread whose stack the caller mapped itself: runs the fault handler on `signal_stack`
/// and records the stack's low end and the guard below it, with nothing to look up. Nothing is
/// undone at the thread's end, so both must stay mapped until the thread has been joined.
void guard_known_stack(std::span<std::byte> signal_stack, const std::byte* low,
                       std::size_t guard_size) noexcept;

namespace detail {
/// Whether the fault described by `info` and the signal `context` is the calling thread
/// overflowing its stack. Signal-safe.
[[nodiscard]] bool is_stack_overflow(int signal, const siginfo_t& info,
                                     const void* context) noexcept;
/// Writes the overflow line for the calling thread to descriptor 2. Signal-safe.
void write_overflow_line() noexcept;
/// Whether fault handling is compiled in (it is not in sanitizer builds).
[[nodiscard]] bool fault_handling_compiled() noexcept;
}  // namespace detail

}  // namespace vesk::runtime
