// What run control reports about tests: outcomes, completions and run events.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runner/control/test_ref.hpp"
#include "runtime/capture/capture.hpp"
#include "vesk/benchmark_samples.hpp"
#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// One run of the body of a test with sections, as reported: the sections it went through,
/// outermost first, and how it ended.
struct SectionRun {
  enum class Kind : std::uint8_t { Passed, Failed, Ignored };
  std::vector<std::string> path;
  Kind kind = Kind::Passed;
  std::optional<std::string> skip_reason;  ///< Ignored only: the reason vesk::skip gave.
  friend bool operator==(const SectionRun&, const SectionRun&) = default;
};

struct FailedAttempt;

/// How a test ended, as reported.
struct TestOutcome {
  enum class Kind : std::uint8_t {
    Passed,
    Failed,
    FailedWithMessage,
    Ignored,
    Benchmarked,
    TimedOut,
    /// Passed when run again after failing (--retries); not a failure.
    Flaky,
  };
  Kind kind = Kind::Passed;
  std::string message;       ///< FailedWithMessage only.
  BenchmarkSamples samples;  ///< Benchmarked only.
  /// Ignored only: the reason vesk::skip gave while the test ran (the descriptor's is static).
  std::optional<std::string> skip_reason;
  /// FailedWithMessage only: the output holds the message already (an isolated test's ending
  /// line), so the human reports do not repeat it.
  bool message_in_output = false;
  /// FailedWithMessage only: what the human reports close the test's output with instead of the
  /// message, when that repeats reports the output holds (a failure by expectations).
  std::optional<std::string> closing_line = std::nullopt;
  /// The runs of a test with sections, in order: each that went through a leaf, failed or
  /// skipped. Empty for a test without sections.
  std::vector<SectionRun> sections = {};
  /// With --retries, the failed attempts before this one, in order; null for a test run once.
  std::shared_ptr<const std::vector<FailedAttempt>> earlier_attempts = nullptr;

  /// How often the test ran for this result.
  [[nodiscard]] std::size_t attempts() const noexcept;

  static TestOutcome passed() { return {Kind::Passed, {}, {}, {}}; }
  static TestOutcome failed() { return {Kind::Failed, {}, {}, {}}; }
  static TestOutcome failed_with(std::string text,
                                 std::optional<std::string> closing_line = std::nullopt) {
    return {Kind::FailedWithMessage, std::move(text), {}, {}, false, std::move(closing_line)};
  }
  static TestOutcome ignored() { return {Kind::Ignored, {}, {}, {}}; }
  /// Ignored by vesk::skip, with its reason.
  static TestOutcome skipped(std::string reason) {
    return {Kind::Ignored, {}, {}, std::move(reason)};
  }
  static TestOutcome benchmarked(BenchmarkSamples s) { return {Kind::Benchmarked, {}, s, {}}; }
  static TestOutcome timed_out() { return {Kind::TimedOut, {}, {}, {}}; }

  /// Failed, FailedWithMessage and TimedOut.
  [[nodiscard]] bool is_failure() const noexcept {
    return kind == Kind::Failed || kind == Kind::FailedWithMessage || kind == Kind::TimedOut;
  }
  friend bool operator==(const TestOutcome&, const TestOutcome&) = default;
};

/// One failed run of a test that was run again, kept for the reports.
struct FailedAttempt {
  TestOutcome outcome;
  std::optional<std::chrono::nanoseconds> duration;
  runtime::CapturedOutput captured_output;
};

// Here, where FailedAttempt is complete: libc++'s vector needs its type to count its elements.
inline std::size_t TestOutcome::attempts() const noexcept {
  return earlier_attempts ? earlier_attempts->size() + 1 : 1;
}

/// The reason an ignored test shows: the one vesk::skip gave, else its descriptor's.
[[nodiscard]] inline const std::optional<std::string>& ignore_reason(const TestDescriptor& desc,
                                                                     const TestOutcome& outcome) {
  return outcome.skip_reason ? outcome.skip_reason : desc.ignore_message;
}

/// Sent from a test's thread to the runner's thread when the test ends.
struct TestCompletion {
  std::uint64_t run_index = 0;
  TestRef desc;
  TestOutcome outcome;
  std::optional<std::chrono::nanoseconds> duration;  ///< Measured only when times are reported.
  runtime::CapturedOutput captured_output;           ///< Empty when capture is off.
};

namespace event {
struct FilteredOut {
  std::uint64_t count = 0;
};
struct RunStart {
  std::uint64_t test_count = 0;
  std::optional<std::uint64_t> shuffle_seed;
};
struct TestStarting {
  TestRef desc;
};
struct TestTimeout {
  TestRef desc;
};
struct TestFinished {
  TestCompletion completion;
};
/// A test still running at its hard timeout (deadlines.hpp). A run in one process ends on it:
/// the console completes the reports and ends the process. A sink that returns leaves the
/// test running, and its completion comes as usual.
struct TestTimedOut {
  TestRef desc;
  std::uint64_t run_index = 0;
  std::chrono::nanoseconds limit{};
};
}  // namespace event

/// The events of a run, in the order a run emits them. Descriptors are referred to, not copied:
/// a run's descriptors outlive it.
using RunEvent = std::variant<event::FilteredOut, event::RunStart, event::TestStarting,
                              event::TestTimeout, event::TestFinished, event::TestTimedOut>;

}  // namespace vesk::runner
