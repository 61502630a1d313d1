#include "runner/control/launch_lanes.hpp"

#include <algorithm>
#include <utility>

namespace vesk::runner {

// The kernel serialises the start and end of a process's threads, so lanes beyond a few wait on
// each other and take processors from the tests: on 15 processors 4 lanes started 10,000 empty
// tests faster than 1, 2, 3, 5, 6 or 8. On 2 processors the runner's thread starting each thread
// itself took half the time of one lane (each handover there waits for a processor).
std::size_t lane_count(std::size_t capacity, std::size_t processors) noexcept {
  constexpr std::size_t fewest_processors = 6;
  constexpr std::size_t most = 8;
  if (processors < fewest_processors || capacity < 2) return 0;
  return std::clamp<std::size_t>(std::min((processors + 2) / 4, capacity), 1, most);
}

// Spinning saves a wake-up on each handover (about 15% of the wall time of 10,000 empty tests on
// 15 processors), but only while the spinners have processors of their own: on 2 processors it
// cost a third more.
std::chrono::nanoseconds handover_spin(std::size_t lanes, std::size_t processors) noexcept {
  constexpr std::chrono::microseconds spin{20};
  return processors > 2 * (lanes + 1) ? std::chrono::nanoseconds(spin)
                                      : std::chrono::nanoseconds::zero();
}

// The lane's thread is made like any thread of the program, so the test threads it starts
// inherit what the runner's thread would have given them.
LaunchLane::LaunchLane(CompletionQueue& joined, std::chrono::nanoseconds spin)
    : joined_(joined), spin_(spin), thread_([this] { serve(); }) {}

LaunchLane::~LaunchLane() {
  if (thread_.joinable()) thread_.join();
}

void LaunchLane::start(TestTask& task) {
  task.lane = this;
  inbox_.push(task);
}

void LaunchLane::join(TestTask& task) {
  inbox_.push(task);
}

bool LaunchLane::stop(std::span<TestTask> tasks) {
  stopping_tasks_ = tasks;
  stopping_.store(true, std::memory_order_release);
  inbox_.push(stop_);
  thread_.join();
  return abandoned_;
}

void LaunchLane::serve() {
  for (;;) {
    TestTask& task = inbox_.pop(spin_);
    if (&task == &stop_) break;
    take(task);
  }
  abandoned_ = detach_running(stopping_tasks_);
}

void LaunchLane::take(TestTask& task) {
  if (task.launched) {
    task.launched = false;
    if (task.has_thread) {
      task.has_thread = false;
      task.thread.join();
    }
    joined_.push(task);
    return;
  }
  // The runner has stopped waiting: a test it gave up on is not started any more.
  if (stopping_.load(std::memory_order_acquire)) return;
  task.launched = true;
  try {
    start_test_thread(task);
  } catch (...) {
    task.launched = false;
    task.launch_error = std::current_exception();
    task.queue->push(task);
  }
}

bool LaunchLane::detach_running(std::span<TestTask> tasks) noexcept {
  bool any = false;
  for (TestTask& task : tasks) {
    if (task.lane != this || !task.launched || !task.has_thread) continue;
    task.has_thread = false;
    task.launched = false;
    task.thread.detach();
    any = true;
  }
  return any;
}

}  // namespace vesk::runner
