// Threads started without any allocation, for the runner's thread per test: the caller keeps
// the thread's record, and the thread's name is a text that outlives it.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <string_view>

#include "runtime/threads/processor_hold.hpp"
#include "runtime/threads/stack_pool.hpp"
#include "runtime/threads/thread_setup.hpp"

namespace vesk::runtime {

/// One thread, with the guarantees of spawn_thread (capture sharing, stack-overflow detection,
/// a failure or exception leaving the body caught). The record must stay where it is until the
/// thread has been joined, or for good once the thread is detached.
class RawThread {
 public:
  using Body = void (*)(void* argument);

  RawThread() = default;
  RawThread(const RawThread&) = delete;
  RawThread& operator=(const RawThread&) = delete;
  ~RawThread() = default;

  /// Starts `body(argument)` on a new thread named `name`, which must outlive the thread.
  /// Returns 0, or the system's errno-style refusal. With `hold` (the calling thread held by it),
  /// the thread starts on the creator's processor and takes back the creator's set of processors
  /// as its first act.
  [[nodiscard]] int start(std::string_view name, Body body, void* argument,
                          const ProcessorHold* hold = nullptr) noexcept;
  /// Waits for the thread to end; true when its body ended by a failure or an exception.
  bool join() noexcept;
  /// Lets the thread run on unattended.
  void detach() noexcept;

 private:
  static void* entry(void* self);
  [[nodiscard]] int create() noexcept;

  pthread_t handle_{};
  std::string_view name_;
  Body body_ = nullptr;
  void* argument_ = nullptr;
  detail::InheritedRouting inherited_;
  PooledStack* stack_ = nullptr;  ///< Null: the C library's own stack.
  cpu_set_t processors_{};        ///< The creator's set, which the thread takes back.
  bool held_ = false;             ///< The thread starts held on its creator's processor.
  bool ended_by_failure_ = false;
};

}  // namespace vesk::runtime
