// Keeping the run's tally and writing the result log, one completion at a time.
#include "runner/console/tally.hpp"

#include <string>

#include "runner/formatters/attempts_text.hpp"
#include "runner/formatters/text.hpp"

namespace vesk::runner {
namespace {

/// The word(s) that open a test's line in the result log.
std::string log_result_text(const TestCompletion& completion) {
  using Kind = TestOutcome::Kind;
  const TestOutcome& outcome = completion.outcome;
  switch (outcome.kind) {
    case Kind::Passed:
      return "ok";
    case Kind::Failed:
      return "failed";
    case Kind::FailedWithMessage:
      // An isolated test's ending line: the log says no more than for the same ending in one
      // process.
      if (outcome.message_in_output) return "failed";
      return "failed: " + outcome.message;
    case Kind::Ignored:
      if (const auto& message = ignore_reason(completion.desc.registered(), outcome)) {
        return "ignored: " + *message;
      }
      return "ignored";
    case Kind::Benchmarked:
      return benchmark_text(outcome.samples);
    case Kind::TimedOut:
      return "failed (time limit exceeded)";
    case Kind::Flaky:
      return "flaky";
  }
  return {};
}

}  // namespace

void tally_completion(RunTally& tally, const TestCompletion& completion) {
  using Kind = TestOutcome::Kind;
  // Only the successes section shows a passing test's output; without it the output is not held
  // until the run ends.
  const bool output_kept = completion.outcome.kind != Kind::Passed || tally.show_output;
  // A kept output shares the completion's chunks: nothing is copied.
  TestWithOutput entry{completion.desc,
                       output_kept ? completion.captured_output : runtime::CapturedOutput()};
  // A test run more than once shows every attempt's output.
  if (completion.outcome.earlier_attempts) {
    entry.second = attempts_output(completion.outcome, entry.second);
  }
  switch (completion.outcome.kind) {
    case Kind::Passed:
      ++tally.passed;
      // Only the successes section lists them, and only when it shows their output.
      if (tally.show_output) tally.successes.push_back(std::move(entry));
      break;
    case Kind::Ignored:
      ++tally.ignored;
      tally.ignores.push_back(std::move(entry));
      break;
    case Kind::Benchmarked:
      ++tally.measured;
      break;
    case Kind::Failed:
      ++tally.failed;
      tally.failures.push_back(std::move(entry));
      break;
    case Kind::FailedWithMessage:
      ++tally.failed;
      // No line break is added: the section's block closes with its own.
      if (!completion.outcome.message_in_output) {
        entry.second +=
            "note: " + completion.outcome.closing_line.value_or(completion.outcome.message);
      }
      tally.failures.push_back(std::move(entry));
      break;
    case Kind::TimedOut:
      ++tally.failed;
      tally.time_failures.push_back(std::move(entry));
      break;
    case Kind::Flaky:
      ++tally.flaky;
      tally.flaky_tests.push_back(std::move(entry));
      break;
  }
}

Status log_completion(RunTally& tally, const TestCompletion& completion) {
  if (!tally.log_sink) return ok_status();
  ReportSink& log = *tally.log_sink;
  VESK_TRY(log.put_plain(log_result_text(completion) + " " + completion.desc.name() +
                         std::string(completion.desc.repeat_suffix().view())));
  if (completion.duration && tally.show_times) {
    VESK_TRY(log.put_plain(" <" + TestDuration{*completion.duration}.to_string() + ">"));
  }
  return log.put_plain("\n");
}

}  // namespace vesk::runner
