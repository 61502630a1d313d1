// Launch lanes: a few threads that start and join the test threads the runner's thread hands
// them, so that neither a thread's start nor its end waits on the runner's serial path. The
// runner's thread still decides when each test starts and reports it; a lane only does the
// system's part.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <span>
#include <thread>

#include "runner/control/launch.hpp"

namespace vesk::runner {

/// How many lanes a run of at most `capacity` tests at once gets on `processors` processors; 0:
/// the runner's thread starts and joins the tests' threads itself.
[[nodiscard]] std::size_t lane_count(std::size_t capacity, std::size_t processors) noexcept;

/// How long a lane, or the runner's thread, spins for its next task before it sleeps: zero
/// where the spinning threads would take the processors the tests need.
[[nodiscard]] std::chrono::nanoseconds handover_spin(std::size_t lanes,
                                                     std::size_t processors) noexcept;

/// One lane. A task comes to it twice: to start its test's thread (the test pushes its
/// completion to the runner's queue itself), then, once the runner has taken the completion, to
/// join that thread; the task then goes to `joined`, free for the runner to reuse.
class LaunchLane {
 public:
  LaunchLane(CompletionQueue& joined, std::chrono::nanoseconds spin);
  ~LaunchLane();
  LaunchLane(const LaunchLane&) = delete;
  LaunchLane& operator=(const LaunchLane&) = delete;

  /// From the runner's thread: start the test of `task`, whose fields are set. A refusal to
  /// start its thread comes to the runner as the task's completion, with `launch_error`.
  void start(TestTask& task);
  /// From the runner's thread, once it has taken the completion of `task`: join its thread.
  void join(TestTask& task);
  /// Ends the lane once it has done what it was handed before; a task not started by then is
  /// not, and a test thread still running is detached. True when any was: the tasks must then
  /// stay where they are for good, as must the lane.
  [[nodiscard]] bool stop(std::span<TestTask> tasks);

 private:
  void serve();
  void take(TestTask& task);
  [[nodiscard]] bool detach_running(std::span<TestTask> tasks) noexcept;

  CompletionQueue inbox_;
  CompletionQueue& joined_;
  std::chrono::nanoseconds spin_;
  TestTask stop_;  ///< Handed last, to end the lane.
  std::span<TestTask> stopping_tasks_;
  std::atomic<bool> stopping_{false};
  bool abandoned_ = false;
  std::thread thread_;
};

}  // namespace vesk::runner
