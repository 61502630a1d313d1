// Starting named threads that keep the runtime's guarantees (capture sharing, stack-overflow
// detection).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vesk {

/// A started thread that must be joined or detached exactly once.
class Thread {
 public:
  struct State;
  explicit Thread(std::shared_ptr<State> state);
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  /// Detaches a thread that was neither joined nor detached.
  ~Thread();

  /// Waits for the thread to end; true when its function ended by a failure or an exception.
  bool join();
  /// Lets the thread run on unattended.
  void detach();

 private:
  std::shared_ptr<State> state_;
};

/// What spawn_thread gives back: a thread, or the system's refusal.
struct SpawnResult {
  std::optional<Thread> thread;  ///< Present on success.
  int error = 0;                 ///< errno-style code of the refusal; 0 on success.
  std::function<void()> body;    ///< The body, handed back when the thread was refused.

  /// The refusal was a temporary lack of resources (EAGAIN).
  [[nodiscard]] bool temporary_refusal() const noexcept;
};

/// Starts `body` on a new thread named `name`, with stack-overflow detection, inheriting the
/// calling thread's capture buffer while the capture-sharing rule is on. A failure or exception
/// that leaves `body` is caught and reported by join(); it does not end the process.
[[nodiscard]] SpawnResult spawn_thread(std::string name, std::function<void()> body);

}  // namespace vesk
