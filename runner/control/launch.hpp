// Starting one test on a thread of its own and handing its completion back to the runner.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "runner/cli/run_options.hpp"
#include "runner/control/outcome.hpp"
#include "runtime/threads/processor_hold.hpp"
#include "runtime/threads/raw_thread.hpp"

namespace vesk::runner {

class CompletionQueue;

/// Which tests run in a process of their own.
enum class IsolationRule : std::uint8_t {
  Never,      ///< None: this process is itself the one of an isolated test.
  WhenAsked,  ///< Those with the `isolated` attribute.
  Always,
};

/// What a test's thread needs to know of the run's options.
struct LaunchOptions {
  bool run_ordinary_tests = true;
  bool no_capture = false;
  std::optional<TimeOptions> time_options;
  IsolationRule isolation = IsolationRule::WhenAsked;
  /// An isolated test's process is ended once it has run this long.
  std::optional<std::chrono::nanoseconds> hard_timeout;
};

/// The body of a registered entry, as a run calls it.
using TestBody = decltype(RegisteredTest::body);

/// One started test: what its thread reads, and the completion it fills in. The runner keeps a
/// fixed set of them and reuses one once its completion has been taken and its thread joined,
/// so starting a test allocates nothing.
struct TestTask {
  std::uint64_t run_index = 0;
  TestRef desc;
  TestBody body;
  const LaunchOptions* options = nullptr;
  CompletionQueue* queue = nullptr;
  std::size_t slot = 0;       ///< The running-test slot the thread attaches to.
  TestCompletion completion;  ///< Filled in by the test's thread, then pushed.
  runtime::RawThread thread;
  bool on_runners_processor = false;  ///< `thread` starts on the runner's processor.
  bool brief = false;        ///< Set by the test's thread: its body took less than `brief_test`.
  bool has_thread = false;   ///< The test runs on `thread`, which is to be joined.
  TestTask* next = nullptr;  ///< The next completion in the queue.
};

/// Tests that take less than this on their thread cost little more than the thread's start and
/// end: while they come, the next test's thread is best started on the runner's processor.
inline constexpr std::chrono::microseconds brief_test{250};

/// Completions travelling from test threads to the runner's thread, linked through their tasks:
/// nothing allocates, and the runner is woken only when it waits.
class CompletionQueue {
 public:
  /// Called once per test, from any thread, once `task.completion` is filled in.
  void push(TestTask& task) noexcept;
  /// Waits without bound for the next completion.
  [[nodiscard]] TestTask& pop();
  /// Waits until `deadline` at most; null when nothing arrived in time.
  [[nodiscard]] TestTask* pop_until(std::chrono::steady_clock::time_point deadline);
  /// Whether the completion of `run_index` is waiting to be popped.
  [[nodiscard]] bool holds(std::uint64_t run_index) const;

 private:
  TestTask& take_front() noexcept;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  TestTask* head_ = nullptr;
  TestTask* tail_ = nullptr;
  bool waiting_ = false;
};

/// Keeps the runner's thread on its processor while test threads are to start there (their
/// thread then wakes no idle processor to start, nor the runner from one when it ends). Taken
/// again every `starts_per_hold` starts, so that the runner can move off a processor other
/// work has taken; released before anything else runs on the runner's thread.
class RunnerHold {
 public:
  /// The hold for the next start, or null (and released) when the system is to place it.
  [[nodiscard]] const runtime::ProcessorHold* for_start(bool on_runners_processor);
  void release() noexcept { hold_.reset(); }

 private:
  static constexpr unsigned starts_per_hold = 64;
  std::optional<runtime::ProcessorHold> hold_;
  unsigned starts_ = 0;
};

/// Starts the test of `task`: an ignored test completes at once, others run on a new thread named
/// after the test (or on this thread when the system is short of threads). A refusal other than a
/// temporary shortage stops the runner.
void launch_test(TestTask& task, RunnerHold& hold);

/// The outcome once the test's thread has been joined: a thread that failed after reporting
/// success makes the test fail.
[[nodiscard]] TestOutcome outcome_after_join(TestOutcome outcome, bool thread_failed);

/// Measures a benchmark on the calling thread, with its output captured like a test's.
[[nodiscard]] TestCompletion run_benchmark(std::uint64_t run_index, TestRef desc,
                                           const TestBody& body, const LaunchOptions& options);

}  // namespace vesk::runner
