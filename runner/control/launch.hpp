// Starting one test on a thread of its own and handing its completion back to the runner.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>

#include "runner/cli/run_options.hpp"
#include "runner/control/outcome.hpp"
#include "runtime/threads/processor_hold.hpp"
#include "runtime/threads/raw_thread.hpp"

namespace vesk::runner {

class CompletionQueue;
class LaunchLane;

/// Which tests run in a process of their own.
enum class IsolationRule : std::uint8_t {
  Never,      ///< None: this process is the one of an isolated test, or tests are forced in it.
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
  /// Durations are measured even without time options.
  bool measure_times = false;

  [[nodiscard]] bool measures() const noexcept { return measure_times || time_options; }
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
  bool has_thread = false;          ///< The test runs on `thread`, which is to be joined.
  LaunchLane* lane = nullptr;       ///< The lane that starts and joins `thread`; null: the runner.
  std::chrono::nanoseconds ran{};   ///< Set by the test's thread: how long its test took.
  bool launched = false;            ///< Written by `lane` only: it has started this test.
  std::exception_ptr launch_error;  ///< A lane's refusal to start the test, raised by the runner.
  TestTask* next = nullptr;         ///< The next task in the queue.
};

/// A test at least this long leaves the runner's thread time to start and join the next one's
/// thread itself: a lane's handovers would then only take processors from the tests.
inline constexpr std::chrono::microseconds lengthy_test{250};
/// A test shorter than this ends before the runner's thread could start another's thread (about
/// 20 µs on 2 processors).
inline constexpr std::chrono::microseconds quick_test{20};

/// Completions travelling from test threads to the runner's thread, linked through their tasks:
/// nothing allocates, and the runner is woken only when it waits.
class CompletionQueue {
 public:
  /// Called once per test, from any thread, once `task.completion` is filled in.
  void push(TestTask& task) noexcept;
  /// Waits without bound for the next completion, first spinning for `spin` at most.
  [[nodiscard]] TestTask& pop(std::chrono::nanoseconds spin = {});
  /// Waits until `deadline` at most (spinning first, as `pop`); null when nothing arrived.
  [[nodiscard]] TestTask* pop_until(std::chrono::steady_clock::time_point deadline,
                                    std::chrono::nanoseconds spin = {});
  /// The next completion if one is waiting; null at once otherwise.
  [[nodiscard]] TestTask* try_pop();
  /// Whether the completion of `run_index` is waiting to be popped.
  [[nodiscard]] bool holds(std::uint64_t run_index) const;

 private:
  TestTask& take_front() noexcept;
  // A completion that comes within a few microseconds costs less spun for than slept for: the
  // pusher then needs no wake-up call, and the popper none to be woken.
  void spin_until_filled(std::chrono::nanoseconds spin) const noexcept;
  void sleep_until_filled(std::unique_lock<std::mutex>& lock,
                          std::optional<std::chrono::steady_clock::time_point> deadline,
                          std::chrono::nanoseconds spin);

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  TestTask* head_ = nullptr;
  TestTask* tail_ = nullptr;
  std::atomic<bool> filled_{false};  ///< `head_` is not null; read without the lock to spin.
  bool waiting_ = false;
  bool spin_pays_ = true;  ///< Read and written by the one thread that pops.
};

/// While tests run one at a time, keeps the runner's thread on its processor, so that each test's
/// thread starts there and wakes no idle processor to start, nor the runner from one when it
/// ends (a test's thread takes back the runner's set of processors as its first act, so nothing
/// it runs is held). Taken again every `starts_per_hold` starts, so that the runner can move off
/// a processor other work has taken; released before anything else runs on the runner's thread.
/// While tests run together, used only without launch lanes and after a streak of quick tests,
/// which gain nothing from being spread (see TestRunner::start_hold).
class RunnerHold {
 public:
  /// The hold for the next start.
  [[nodiscard]] const runtime::ProcessorHold* for_start();
  void release() noexcept { hold_.reset(); }

 private:
  static constexpr unsigned starts_per_hold = 64;
  std::optional<runtime::ProcessorHold> hold_;
  unsigned starts_ = 0;
};

/// Starts the test of `task`: an ignored test completes at once, others run on a new thread named
/// after the test (or on this thread when the system is short of threads). A refusal other than a
/// temporary shortage stops the runner. With `hold`, the thread starts on the runner's processor.
void launch_test(TestTask& task, RunnerHold* hold = nullptr);

/// launch_test in two halves, for a test that runs on a thread: the runner's thread claims the
/// test's running slot, in start order, and a launch lane may then start the thread (on the
/// calling thread when the system is short of threads; a refusal other than that raises).
void claim_running_slot(TestTask& task);
void start_test_thread(TestTask& task, RunnerHold* hold = nullptr);

/// Whether launching `task` starts a thread (an ignored test completes at once).
[[nodiscard]] bool runs_on_a_thread(const TestTask& task) noexcept;

/// The outcome once the test's thread has been joined: a thread that failed after reporting
/// success makes the test fail.
[[nodiscard]] TestOutcome outcome_after_join(TestOutcome outcome, bool thread_failed);

/// Measures a benchmark on the calling thread, with its output captured like a test's.
[[nodiscard]] TestCompletion run_benchmark(std::uint64_t run_index, TestRef desc,
                                           const TestBody& body, const LaunchOptions& options);

}  // namespace vesk::runner
