// What a new thread takes from the thread that creates it, however it is created: the capture
// buffer (while the sharing rule is on), the test's directories and expectations, and an
// alternate signal stack with the overflow guard.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/expectations.hpp"
#include "runtime/process/stack_overflow.hpp"
#include "runtime/threads/stack_pool.hpp"
#include "runtime/threads/test_dirs.hpp"

namespace vesk::runtime::detail {

/// The routing a new thread inherits from its creator.
struct InheritedRouting {
  CaptureHandle capture;  ///< The creator's buffer while the sharing rule is on; else null.
  std::shared_ptr<TestDirectories> directories;     ///< The creator's test's; null outside a test.
  std::shared_ptr<ExpectationRecord> expectations;  ///< As `directories`.
  std::string section_path;  ///< The creator's run's sections; empty outside them.

  /// What a thread created by the calling thread inherits now.
  [[nodiscard]] static InheritedRouting from_current_thread();
};

/// Alive for the whole of a new thread's start function, on that thread: its signal stack and
/// overflow guard, and the inherited capture buffer.
class ThreadSetup {
 public:
  explicit ThreadSetup(InheritedRouting inherited);
  /// For a thread running on `stack`, whose signal stack and bounds come with it.
  ThreadSetup(InheritedRouting inherited, const PooledStack& stack);
  ~ThreadSetup();
  ThreadSetup(const ThreadSetup&) = delete;
  ThreadSetup& operator=(const ThreadSetup&) = delete;

 private:
  void take(InheritedRouting& inherited);

  std::string section_path_;  ///< The creator's run's, for the thread's failures.
  std::unique_ptr<std::byte[]> signal_stack_;
  std::optional<StackOverflowGuard> guard_;
};

}  // namespace vesk::runtime::detail
