// Launch lanes: a few threads that start and join the test threads the runner's thread hands
// them, so that neither a thread's start nor its end waits on the runner's serial path. The
// runner's thread still decides when each test starts and reports it; a lane only does the
// system's part.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

#include "runner/control/launch.hpp"

namespace vesk::runner {

/// How many lanes a run of at most `capacity` tests at once gets on `processors` processors.
[[nodiscard]] std::size_t lane_count(std::size_t capacity, std::size_t processors) noexcept;

/// How long a lane, or the runner's thread, spins for its next task before it sleeps: zero
/// where the spinning threads would take the processors the tests need.
[[nodiscard]] std::chrono::nanoseconds handover_spin(std::size_t lanes,
                                                     std::size_t processors) noexcept;

/// One lane. Each task it is handed comes back to it twice: to be started, and, once its test has
/// filled in its completion, to be joined; it then goes on to the runner's queue.
class LaunchLane {
 public:
  LaunchLane(CompletionQueue& done, std::chrono::nanoseconds spin);
  ~LaunchLane();
  LaunchLane(const LaunchLane&) = delete;
  LaunchLane& operator=(const LaunchLane&) = delete;

  /// From the runner's thread: start the test of `task` (whose fields are set) on this lane.
  void hand(TestTask& task);
  /// Ends the lane once it has done what it was handed before; a task not started by then is
  /// not, and a test thread still running is detached. True when any was: the tasks must then
  /// stay where they are for good, as must the lane.
  [[nodiscard]] bool stop(std::span<TestTask> tasks);
  /// Whether the completion of `run_index` waits here for its thread to be joined.
  [[nodiscard]] bool holds(std::uint64_t run_index) const { return inbox_.holds(run_index); }

 private:
  void serve();
  void take(TestTask& task);
  [[nodiscard]] bool detach_running(std::span<TestTask> tasks) noexcept;

  CompletionQueue inbox_;
  CompletionQueue& done_;
  std::chrono::nanoseconds spin_;
  TestTask stop_;  ///< Handed last, to end the lane.
  std::span<TestTask> stopping_tasks_;
  std::atomic<bool> stopping_{false};
  bool abandoned_ = false;
  std::thread thread_;
};

}  // namespace vesk::runner
