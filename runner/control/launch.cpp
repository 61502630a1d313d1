#include "runner/control/launch.hpp"

#include <cxxabi.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "runner/control/classify.hpp"
#include "runner/control/running_tests.hpp"
#include "runtime/capture.hpp"
#include "runtime/failure_report.hpp"
#include "vesk/bencher.hpp"
#include "vesk/exception_value.hpp"

namespace vesk::runner {
namespace {

using Clock = std::chrono::steady_clock;

// Calls the body under a backtrace boundary so a short backtrace ends at the test.
TestFnOutcome invoke_body(const RegisteredTest& test, Bencher::Mode mode,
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
        test.body);
  };
  runtime::with_backtrace_boundary(call);
  return outcome;
}

// Raised failures already wrote their report; a plain C++ exception did not, so it is written
// here. A returned failure text is reported like a raised one, located at the test function, so
// the reason a test failed is never lost.
BodyResult call_body(const RegisteredTest& test, Bencher::Mode mode,
                     std::optional<BenchmarkSamples>* samples = nullptr) {
  try {
    TestFnOutcome outcome = invoke_body(test, mode, samples);
    if (outcome.failure) {
      runtime::FailureValue value = runtime::FailureValue::from_text(std::move(*outcome.failure));
      runtime::write_failure_report_at(value, test.desc.source_path, test.desc.start_line,
                                       test.desc.start_col);
      return {std::move(value)};
    }
    return {};
  } catch (const runtime::Failure& failure) {
    return {failure.value()};
  } catch (abi::__forced_unwind&) {
    throw;  // Thread cancellation must finish unwinding.
  } catch (...) {
    runtime::CaughtException caught = runtime::describe_current_exception();
    runtime::write_exception_report(caught.value, caught.type_name);
    return {std::move(caught.value)};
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
    // Threads the test left running may still hold the buffer; what they print from now on is
    // dropped with it.
    runtime::CapturedOutput contents = buffer_->take();
    buffer_.reset();
    return contents;
  }

 private:
  runtime::CaptureHandle buffer_;
  runtime::CaptureHandle previous_;
};

struct TimedBody {
  BodyResult result;
  std::optional<std::chrono::nanoseconds> duration;
  runtime::CapturedOutput output;
};

TimedBody run_captured(const RegisteredTest& test, const LaunchOptions& options, Bencher::Mode mode,
                       std::optional<BenchmarkSamples>* samples, std::size_t slot) {
  // Whatever an earlier test did to the standard streams' states must not mute or reshape this
  // test's output.
  runtime::reset_standard_stream_states();
  ScopedCapture capture(!options.no_capture);
  running_tests::attach(slot, capture.buffer());
  const std::optional<Clock::time_point> start =
      options.time_options ? std::optional(Clock::now()) : std::nullopt;
  TimedBody timed{call_body(test, mode, samples), std::nullopt, {}};
  if (start) timed.duration = Clock::now() - *start;
  timed.output = capture.stop();
  return timed;
}

void run_on_this_thread(std::uint64_t run_index, const RegisteredTest& test,
                        const LaunchOptions& options, CompletionQueue& queue, std::size_t slot) {
  TimedBody timed = run_captured(test, options, Bencher::Mode::Single, nullptr, slot);
  TestOutcome outcome =
      classify_outcome(test.desc, timed.result, options.time_options, timed.duration);
  queue.push({run_index, test.desc, std::move(outcome), timed.duration, std::move(timed.output)});
}

}  // namespace

void CompletionQueue::push(TestCompletion completion) {
  {
    const std::lock_guard lock(mutex_);
    completions_.push_back(std::move(completion));
  }
  arrived_.notify_one();
}

TestCompletion CompletionQueue::pop() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [&] { return !completions_.empty(); });
  TestCompletion completion = std::move(completions_.front());
  completions_.pop_front();
  return completion;
}

std::optional<TestCompletion> CompletionQueue::pop_until(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_until(lock, deadline, [&] { return !completions_.empty(); })) {
    return std::nullopt;
  }
  TestCompletion completion = std::move(completions_.front());
  completions_.pop_front();
  return completion;
}

bool CompletionQueue::holds(std::uint64_t run_index) const {
  const std::lock_guard lock(mutex_);
  for (const TestCompletion& completion : completions_) {
    if (completion.run_index == run_index) return true;
  }
  return false;
}

std::optional<runtime::Thread> launch_test(std::uint64_t run_index, const RegisteredTest& test,
                                           const LaunchOptions& options,
                                           const std::shared_ptr<CompletionQueue>& queue) {
  if (test.desc.ignore || !options.run_ordinary_tests) {
    queue->push({run_index, test.desc, TestOutcome::ignored(), std::nullopt, {}});
    return std::nullopt;
  }
  const std::size_t slot = running_tests::claim(run_index, test.desc);
  runtime::SpawnResult spawned =
      runtime::spawn_thread(test.desc.name, [run_index, test, options, queue, slot] {
        run_on_this_thread(run_index, test, options, *queue, slot);
      });
  if (spawned.thread) return std::move(spawned.thread);
  if (!spawned.temporary_refusal()) {
    runtime::raise_failure(
        "failed to spawn thread to run test: " + std::string(std::strerror(spawned.error)) +
        " (os error " + std::to_string(spawned.error) + ")");
  }
  spawned.body();
  return std::nullopt;
}

TestOutcome outcome_after_join(TestOutcome outcome, bool thread_failed) {
  if (thread_failed && outcome.kind == TestOutcome::Kind::Passed) {
    return TestOutcome::failed_with("panicked after reporting success");
  }
  return outcome;
}

TestCompletion run_benchmark(std::uint64_t run_index, const RegisteredTest& bench,
                             const LaunchOptions& options) {
  if (bench.desc.ignore) return {run_index, bench.desc, TestOutcome::ignored(), std::nullopt, {}};
  std::optional<BenchmarkSamples> samples;
  const std::size_t slot = running_tests::claim(run_index, bench.desc);
  TimedBody timed = run_captured(bench, options, Bencher::Mode::Measure, &samples, slot);
  TestOutcome outcome =
      classify_outcome(bench.desc, timed.result, options.time_options, timed.duration);
  if (outcome.kind == TestOutcome::Kind::Passed) {
    outcome = TestOutcome::benchmarked(samples.value_or(BenchmarkSamples{}));
  }
  return {run_index, bench.desc, std::move(outcome), timed.duration, std::move(timed.output)};
}

}  // namespace vesk::runner
