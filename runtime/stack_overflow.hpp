// Detection of a thread running past the end of its stack: a fault in the guard area below the
// stack is reported on standard error, naming the thread, and the process aborts. Any other fault
// keeps its default behaviour.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vesk::runtime {

/// Size of the alternate signal stack each guarded thread provides.
inline constexpr std::size_t signal_stack_size = 64 * 1024;

/// Installs the process-wide fault handler once, unless a handler is installed already.
void install_stack_overflow_handler();

/// Records the name the overflow line shows for the calling thread (truncated, signal-safe copy).
void set_overflow_thread_name(std::string_view name) noexcept;

/// While alive, the calling thread's stack faults are recognised: records the thread's stack
/// bounds and runs the fault handler on `signal_stack`, which must outlive the guard.
class StackOverflowGuard {
 public:
  explicit StackOverflowGuard(std::span<std::byte> signal_stack) noexcept;
  ~StackOverflowGuard();
  StackOverflowGuard(const StackOverflowGuard&) = delete;
  StackOverflowGuard& operator=(const StackOverflowGuard&) = delete;

 private:
  bool active_ = false;
};

}  // namespace vesk::runtime
