#include "runner/control/launch.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "runner/control/classify.hpp"
#include "runner/control/isolation.hpp"
#include "runner/control/running_tests.hpp"
#include "runner/control/section_runs.hpp"
#include "runtime/capture/capture.hpp"
#include "runtime/capture/held_output.hpp"
#include "runtime/failure/expectations.hpp"
#include "runtime/failure/failure_report.hpp"
#include "runtime/failure/sections.hpp"
#include "runtime/failure/skip_signal.hpp"
#include "runtime/failure/thread_identity.hpp"
#include "runtime/process/death_checks.hpp"
#include "runtime/threads/forced_unwind.hpp"
#include "runtime/threads/test_dirs.hpp"
#include "vesk/bencher.hpp"
#include "vesk/exception_value.hpp"
#include "vesk/skip.hpp"

namespace vesk::runner {
namespace {

using Clock = std::chrono::steady_clock;

// Tells the processor that this is a spin, which frees the core's resources for its sibling.
inline void pause_processor() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Calls the body under a backtrace boundary so a short backtrace ends at the test.
TestFnOutcome invoke_body(const TestBody& test_body, Bencher::Mode mode,
                          std::optional<BenchmarkSamples>* samples) {
  TestFnOutcome outcome;
  auto call = [&] {
    std::visit(
        [&](const auto& body) {
          if constexpr (std::is_same_v<std::decay_t<decltype(body)>, TestFunction>) {
            outcome = body();
          } else {
            Bencher bencher(mode);
            if constexpr (std::is_same_v<std::decay_t<decltype(body)>, BenchAsTest>) {
              body.function(bencher);
            } else {
              body(bencher);
            }
            if (samples != nullptr) *samples = bencher.samples();
          }
        },
        test_body);
  };
  runtime::with_backtrace_boundary(call);
  return outcome;
}

// Raised failures already wrote their report; a plain C++ exception did not, so it is written
// here. A returned failure text is reported like a raised one, located at the test function, so
// the reason a test failed is never lost.
VESK_HANDLES_THREAD_END BodyResult call_body(const TestDescriptor& desc, const TestBody& body,
                                             Bencher::Mode mode,
                                             std::optional<BenchmarkSamples>* samples = nullptr) {
  try {
    TestFnOutcome outcome = invoke_body(body, mode, samples);
    if (outcome.failure) {
      FailureValue value = FailureValue::from_text(std::move(*outcome.failure));
      runtime::write_failure_report_at(value, desc.source_path, desc.start_line, desc.start_col);
      return BodyResult::failed(std::move(value));
    }
    return {};
  } catch (const Failure& failure) {
    return BodyResult::failed(failure.value());
  } catch (const detail::Skip& skip) {
    return BodyResult::skipped(skip.reason());
  } catch (vesk::runtime::ForcedUnwind&) {
    throw;  // Thread cancellation must finish unwinding.
  } catch (...) {
    if (vesk::runtime::forced_unwinding()) throw;
    CaughtException caught = describe_current_exception();
    // The guards of a context are gone by now; the run's sections are still known.
    if (caught.value.text) *caught.value.text += runtime::section_line();
    runtime::write_exception_report(caught.value, caught.type_name);
    return BodyResult::failed(std::move(caught.value));
  }
}

// Capture for the duration of one body; restores whatever the thread had before (the runner's
// thread runs tests itself when threads run short).
class ScopedCapture {
 public:
  explicit ScopedCapture(bool on) {
    if (!on) return;
    buffer_ = std::make_shared<runtime::CaptureBuffer>();
    previous_ = runtime::set_thread_capture(buffer_);
  }
  ~ScopedCapture() { stop(); }
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  /// The buffer in use; null without capture.
  [[nodiscard]] const runtime::CaptureHandle& buffer() const noexcept { return buffer_; }

  /// Switches capture off and hands over what was captured.
  runtime::CapturedOutput stop() {
    if (!buffer_) return {};
    runtime::set_thread_capture(std::move(previous_));
    // Threads the test left running may still hold the buffer; what they print from now on goes
    // to the descriptors.
    runtime::CapturedOutput contents = buffer_->hand_over();
    buffer_.reset();
    return contents;
  }

 private:
  runtime::CaptureHandle buffer_;
  runtime::CaptureHandle previous_;
};

// Failed expectations fail a test that otherwise passed or skipped; a failure that ended the body
// stays its failure.
void add_expectations(BodyResult& result, const runtime::ExpectationScope& expectations) {
  std::optional<std::string> summary = expectations.summary();
  if (!summary || result.failure) return;
  result.failure = FailureValue::from_text(std::move(*summary));
  result.closing_line = expectations.closing_line();
  result.skip_reason.reset();
  result.by_expectations = true;
}

struct TimedBody {
  BodyResult result;
  std::optional<std::chrono::nanoseconds> duration;
  runtime::CapturedOutput output;
};

/// Called with what the test printed when its thread is ending under it (pthread_exit or a
/// cancellation); the thread goes on ending afterwards.
struct ThreadEndHandler {
  void (*handle)(void* context, runtime::CapturedOutput output) = nullptr;
  void* context = nullptr;
};

// A test's body runs once per path through its sections; a measured benchmark's once.
BodyResult call_body_by_sections(const TestDescriptor& desc, const TestBody& body,
                                 Bencher::Mode mode, std::optional<BenchmarkSamples>* samples) {
  if (mode != Bencher::Mode::Single) return call_body(desc, body, mode, samples);
  struct Call {
    const TestDescriptor& desc;
    const TestBody& body;
    std::optional<BenchmarkSamples>* samples;
  } call{desc, body, samples};
  const auto run = [](void* context) {
    const Call& c = *static_cast<const Call*>(context);
    return call_body(c.desc, c.body, Bencher::Mode::Single, c.samples);
  };
  return run_section_paths(desc, {run, &call});
}

VESK_HANDLES_THREAD_END BodyResult
call_body_until_thread_end(const TestDescriptor& desc, const TestBody& body, Bencher::Mode mode,
                           std::optional<BenchmarkSamples>* samples, ScopedCapture& capture,
                           ThreadEndHandler on_thread_end) {
  try {
    return call_body_by_sections(desc, body, mode, samples);
  } catch (vesk::runtime::ForcedUnwind&) {
    if (on_thread_end.handle != nullptr)
      on_thread_end.handle(on_thread_end.context, capture.stop());
    throw;  // The unwinding must finish.
  } catch (...) {
    if (vesk::runtime::forced_unwinding() && on_thread_end.handle != nullptr)
      on_thread_end.handle(on_thread_end.context, capture.stop());
    throw;
  }
}

TimedBody run_captured(const TestDescriptor& desc, const TestBody& body,
                       const LaunchOptions& options, Bencher::Mode mode,
                       std::optional<BenchmarkSamples>* samples, std::size_t slot,
                       ThreadEndHandler on_thread_end = {}) {
  // Whatever an earlier test did to the standard streams' states must not mute or reshape this
  // test's output.
  runtime::reset_standard_stream_states();
  ScopedCapture capture(!options.no_capture);
  running_tests::attach(slot, capture.buffer());
  const runtime::ExpectationScope expectations;
  const std::optional<Clock::time_point> start =
      options.measures() ? std::optional(Clock::now()) : std::nullopt;
  TimedBody timed{call_body_until_thread_end(desc, body, mode, samples, capture, on_thread_end),
                  std::nullopt,
                  {}};
  if (start) timed.duration = Clock::now() - *start;
  add_expectations(timed.result, expectations);
  timed.output = capture.stop();
  // Uncaptured, what the test's thread held back goes out before its result is reported.
  if (options.no_capture) runtime::flush_thread_output();
  return timed;
}

// A test whose thread ended under it never returned: it failed, with what it printed and a line
// saying how it ended, so the run neither waits for it for ever nor counts it as passed.
void complete_ended_thread(void* context, runtime::CapturedOutput output) {
  auto& task = *static_cast<TestTask*>(context);
  output += "thread '" + std::string(runtime::current_thread_name()) + "' (" +
            std::to_string(runtime::current_os_thread_id()) +
            ") ended before its test returned (pthread_exit or cancellation)\n";
  task.completion = {task.run_index, task.desc, TestOutcome::failed(), std::nullopt,
                     std::move(output)};
  task.queue->push(task);
}

// A failed test's report names the temporary directory it kept: in its output, or on standard
// error when output is not captured.
void report_kept_directory(const std::string& line, runtime::CapturedOutput& output,
                           bool captured) {
  if (line.empty()) return;
  if (captured) {
    output += line;
  } else {
    runtime::write_standard(runtime::StandardStream::Error, line);
  }
}

// The test of `task` on the calling thread, its completion pushed.
void run_task(TestTask& task, std::size_t slot) {
  const Clock::time_point began = Clock::now();
  const TestDescriptor& desc = task.desc.registered();
  runtime::TestDirectoriesScope directories(desc.name);
  const runtime::DeathCheckScope death_checks(desc.name);
  TimedBody timed = run_captured(desc, task.body, *task.options, Bencher::Mode::Single, nullptr,
                                 slot, {&complete_ended_thread, &task});
  TestOutcome outcome =
      classify_outcome(desc, timed.result, task.options->time_options, timed.duration);
  // A skipped test reads as one ignored by its attribute, which printed nothing.
  if (outcome.kind == TestOutcome::Kind::Ignored) timed.output = {};
  report_kept_directory(directories.finish(outcome.is_failure()), timed.output,
                        !task.options->no_capture);
  task.ran = Clock::now() - began;
  task.completion = {task.run_index, task.desc, std::move(outcome), timed.duration,
                     std::move(timed.output)};
  task.queue->push(task);
}

void run_started(TestTask& task) {
  if (runs_isolated(task)) {
    run_isolated_task(task);
  } else {
    run_task(task, task.slot);
  }
}

}  // namespace

void CompletionQueue::push(TestTask& task) noexcept {
  task.next = nullptr;
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    (tail_ != nullptr ? tail_->next : head_) = &task;
    tail_ = &task;
    filled_.store(true, std::memory_order_release);
    wake = waiting_;
  }
  if (wake) arrived_.notify_one();
}

TestTask& CompletionQueue::take_front() noexcept {
  TestTask& task = *head_;
  head_ = task.next;
  if (head_ == nullptr) {
    tail_ = nullptr;
    filled_.store(false, std::memory_order_relaxed);
  }
  task.next = nullptr;
  return task;
}

void CompletionQueue::spin_until_filled(std::chrono::nanoseconds spin) const noexcept {
  if (spin <= std::chrono::nanoseconds::zero() || !spin_pays_) return;
  const Clock::time_point until = Clock::now() + spin;
  while (!filled_.load(std::memory_order_acquire)) {
    for (int i = 0; i < 32; ++i) pause_processor();
    if (Clock::now() >= until) return;
  }
}

void CompletionQueue::sleep_until_filled(std::unique_lock<std::mutex>& lock,
                                         std::optional<Clock::time_point> deadline,
                                         std::chrono::nanoseconds spin) {
  if (head_ != nullptr) return;
  waiting_ = true;
  const Clock::time_point slept = Clock::now();
  const auto filled = [&] { return head_ != nullptr; };
  if (deadline) {
    arrived_.wait_until(lock, *deadline, filled);
  } else {
    arrived_.wait(lock, filled);
  }
  waiting_ = false;
  // Tests that take a while come back seldom within a spin: their waits spin no more until a
  // sleep shows that one would have been cut short.
  spin_pays_ = head_ != nullptr && Clock::now() - slept < 2 * spin;
}

TestTask& CompletionQueue::pop(std::chrono::nanoseconds spin) {
  spin_until_filled(spin);
  std::unique_lock lock(mutex_);
  sleep_until_filled(lock, std::nullopt, spin);
  return take_front();
}

TestTask* CompletionQueue::pop_until(Clock::time_point deadline, std::chrono::nanoseconds spin) {
  spin_until_filled(std::min<std::chrono::nanoseconds>(spin, deadline - Clock::now()));
  std::unique_lock lock(mutex_);
  sleep_until_filled(lock, deadline, spin);
  return head_ != nullptr ? &take_front() : nullptr;
}

TestTask* CompletionQueue::try_pop() {
  if (!filled_.load(std::memory_order_acquire)) return nullptr;
  const std::lock_guard lock(mutex_);
  return head_ != nullptr ? &take_front() : nullptr;
}

bool CompletionQueue::holds(std::uint64_t run_index) const {
  const std::lock_guard lock(mutex_);
  for (const TestTask* task = head_; task != nullptr; task = task->next) {
    if (task->completion.run_index == run_index) return true;
  }
  return false;
}

bool runs_on_a_thread(const TestTask& task) noexcept {
  return !task.desc.ignore() && task.options->run_ordinary_tests;
}

void claim_running_slot(TestTask& task) {
  task.slot = running_tests::claim(task.run_index, task.desc);
}

const runtime::ProcessorHold* RunnerHold::for_start() {
  if (++starts_ > starts_per_hold) {
    hold_.reset();
    starts_ = 0;
  }
  if (!hold_) {
    hold_.emplace();
    starts_ = 1;
  }
  return &*hold_;
}

void start_test_thread(TestTask& task, RunnerHold* hold) {
  task.has_thread = false;
  const int error = task.thread.start(
      task.desc.name(), [](void* argument) { run_started(*static_cast<TestTask*>(argument)); },
      &task, hold != nullptr ? hold->for_start() : nullptr);
  if (error == 0) {
    task.has_thread = true;
    return;
  }
  if (error != EAGAIN) {
    runtime::raise_failure(
        "failed to spawn thread to run test: " + std::string(std::strerror(error)) + " (os error " +
        std::to_string(error) + ")");
  }
  // The test runs on this thread, which must have its own processors.
  if (hold != nullptr) hold->release();
  run_started(task);
}

void launch_test(TestTask& task, RunnerHold* hold) {
  if (!runs_on_a_thread(task)) {
    task.has_thread = false;
    task.completion = {task.run_index, task.desc, TestOutcome::ignored(), std::nullopt, {}};
    task.queue->push(task);
    return;
  }
  claim_running_slot(task);
  start_test_thread(task, hold);
}

TestOutcome outcome_after_join(TestOutcome outcome, bool thread_failed) {
  if (thread_failed && outcome.kind == TestOutcome::Kind::Passed) {
    return TestOutcome::failed_with("panicked after reporting success");
  }
  return outcome;
}

TestCompletion run_benchmark(std::uint64_t run_index, TestRef desc, const TestBody& body,
                             const LaunchOptions& options) {
  if (desc.ignore()) return {run_index, desc, TestOutcome::ignored(), std::nullopt, {}};
  std::optional<BenchmarkSamples> samples;
  const std::size_t slot = running_tests::claim(run_index, desc);
  const TestDescriptor& registered = desc.registered();
  TimedBody timed = run_captured(registered, body, options, Bencher::Mode::Measure, &samples, slot);
  TestOutcome outcome =
      classify_outcome(registered, timed.result, options.time_options, timed.duration);
  if (outcome.kind == TestOutcome::Kind::Passed) {
    outcome = TestOutcome::benchmarked(samples.value_or(BenchmarkSamples{}));
  }
  return {run_index, desc, std::move(outcome), timed.duration, std::move(timed.output)};
}

}  // namespace vesk::runner
