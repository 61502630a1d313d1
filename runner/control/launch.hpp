// Starting one test on a thread of its own and handing its completion back to the runner.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "runner/cli/run_options.hpp"
#include "runner/control/outcome.hpp"
#include "vesk/thread.hpp"

namespace vesk::runner {

/// Completions travelling from test threads to the runner's thread. Shared ownership: a test
/// abandoned by fail-fast may still push after the run has ended.
class CompletionQueue {
 public:
  /// Called once per test, from any thread.
  void push(TestCompletion completion);
  /// Waits without bound for the next completion.
  [[nodiscard]] TestCompletion pop();
  /// Waits until `deadline` at most; absent when nothing arrived in time.
  [[nodiscard]] std::optional<TestCompletion> pop_until(
      std::chrono::steady_clock::time_point deadline);
  /// Whether the completion of `run_index` is waiting to be popped.
  [[nodiscard]] bool holds(std::uint64_t run_index) const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<TestCompletion> completions_;
};

/// What a test's thread needs to know of the run's options.
struct LaunchOptions {
  bool run_ordinary_tests = true;
  bool no_capture = false;
  std::optional<TimeOptions> time_options;
};

/// Starts `test`: an ignored test completes at once, others run on a new thread named after the
/// test (or on this thread when the system is short of threads). Returns the thread, if any.
/// A refusal other than a temporary shortage stops the runner.
[[nodiscard]] std::optional<runtime::Thread> launch_test(
    std::uint64_t run_index, const RegisteredTest& test, const LaunchOptions& options,
    const std::shared_ptr<CompletionQueue>& queue);

/// The outcome once the test's thread has been joined: a thread that failed after reporting
/// success makes the test fail.
[[nodiscard]] TestOutcome outcome_after_join(TestOutcome outcome, bool thread_failed);

/// Measures a benchmark on the calling thread, with its output captured like a test's.
[[nodiscard]] TestCompletion run_benchmark(std::uint64_t run_index, const RegisteredTest& bench,
                                           const LaunchOptions& options);

}  // namespace vesk::runner
