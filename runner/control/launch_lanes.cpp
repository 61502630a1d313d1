#include "runner/control/launch_lanes.hpp"

#include <algorithm>
#include <utility>

namespace vesk::runner {

// Beyond about 8 lanes the kernel's serialisation of a process's thread starts and ends, and the
// processors the lanes take from the tests, cost more than another lane gains; on a small
// machine a lane per two processors leaves the tests room.
std::size_t lane_count(std::size_t capacity, std::size_t processors) noexcept {
  constexpr std::size_t most = 8;
  return std::clamp<std::size_t>(std::min(processors / 2, capacity), 1, most);
}

// The lane's thread is made like any thread of the program, so the test threads it starts
// inherit what the runner's thread would have given them.
LaunchLane::LaunchLane(CompletionQueue& done) : done_(done), thread_([this] { serve(); }) {}

LaunchLane::~LaunchLane() {
  if (thread_.joinable()) thread_.join();
}

void LaunchLane::hand(TestTask& task) {
  task.queue = &inbox_;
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
    TestTask& task = inbox_.pop(handover_spin);
    if (&task == &stop_) break;
    take(task);
  }
  abandoned_ = detach_running(stopping_tasks_);
}

void LaunchLane::take(TestTask& task) {
  if (task.launched) {
    // The test has filled in its completion; its thread is ending.
    task.launched = false;
    if (task.has_thread) {
      task.has_thread = false;
      task.thread_failed = task.thread.join();
    }
    done_.push(task);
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
    done_.push(task);
  }
}

bool LaunchLane::detach_running(std::span<TestTask> tasks) noexcept {
  bool any = false;
  for (TestTask& task : tasks) {
    if (task.queue != &inbox_ || !task.launched || !task.has_thread) continue;
    task.has_thread = false;
    task.thread.detach();
    any = true;
  }
  return any;
}

}  // namespace vesk::runner
