/*
 * Joins the outputs of a retried test into one text, each under a numbered heading with its result
 * word. Earlier attempts come from the outcome; the last one's output is passed in apart and goes
 * at the end.
 */
#include "runner/formatters/attempts_text.hpp"

namespace vesk::runner {
namespace {

void append_output(runtime::CapturedOutput& to, const runtime::CapturedOutput& from) {
  from.for_each_piece([&](std::string_view piece) { to += piece; });
}

void append_heading(runtime::CapturedOutput& to, std::size_t attempt, std::size_t attempts,
                    const TestOutcome& outcome) {
  to += "---- attempt " + std::to_string(attempt) + " of " + std::to_string(attempts) + ": " +
        std::string(attempt_result_word(outcome)) + " ----\n";
}

}  // namespace

std::string_view attempt_result_word(const TestOutcome& outcome) noexcept {
  using Kind = TestOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Passed:
    case Kind::Flaky:
      return "passed";
    case Kind::Failed:
    case Kind::FailedWithMessage:
      return "failed";
    case Kind::TimedOut:
      return "failed (time limit exceeded)";
    case Kind::Ignored:
      return "ignored";
    case Kind::Benchmarked:
      // Leaves the switch for the return below, which also covers a value outside the enumerators.
      break;
  }
  return "measured";
}

runtime::CapturedOutput attempts_output(const TestOutcome& outcome,
                                        const runtime::CapturedOutput& output) {
  if (!outcome.earlier_attempts) return output;
  const std::size_t attempts = outcome.attempts();
  runtime::CapturedOutput text;
  std::size_t attempt = 0;
  for (const FailedAttempt& failed : *outcome.earlier_attempts) {
    append_heading(text, ++attempt, attempts, failed.outcome);
    append_output(text, failed.captured_output);
    const TestOutcome& earlier = failed.outcome;
    // The note is added only when the output lacks the message, so it does not appear twice; a set
    // closing_line replaces the message.
    if (earlier.kind == TestOutcome::Kind::FailedWithMessage && !earlier.message_in_output) {
      text += "note: " + earlier.closing_line.value_or(earlier.message) + "\n";
    }
  }
  // The whole result stands for the last attempt, so a Flaky one is headed "passed": with attempts
  // at 3, "attempt 3 of 3: passed".
  append_heading(text, attempts, attempts, outcome);
  append_output(text, output);
  return text;
}

}  // namespace vesk::runner
