/*
 * Decides a test's outcome from how its body ended, which failure its descriptor expects and how
 * long it ran. The body's ending gives a first verdict; only a pass can then become a timeout, and
 * the section runs are attached last.
 */
#include "runner/control/classify.hpp"

#include <cstdint>
#include <utility>

#include "vesk/quoted_text.hpp"

namespace vesk::runner {
namespace {

std::string did_not_fail_text(const TestDescriptor& desc) {
  std::string text = "test did not panic as expected";
  if (!desc.source_path.empty()) {
    text += " at " + desc.source_path + ":" + std::to_string(desc.start_line) + ":" +
            std::to_string(desc.start_col);
  }
  return text;
}

TestOutcome expected_message_outcome(const FailureValue& value, const std::string& expected) {
  if (!value.text) {
    return TestOutcome::failed_with(
        "expected panic with string value,\n found non-string value: `" + value.type_name +
        "`\n     expected substring: " + quoted_text(expected));
  }
  // A case-sensitive substring search: expecting "bound" accepts "out of bounds", and an empty
  // expected text accepts any string value.
  if (value.text->find(expected) != std::string::npos) return TestOutcome::passed();
  return TestOutcome::failed_with(
      "panic did not contain expected string\n      panic message: " + quoted_text(*value.text) +
      "\n expected substring: " + quoted_text(expected));
}

TestOutcome body_outcome(const TestDescriptor& desc, const BodyResult& result) {
  using Kind = ExpectedFailure::Kind;
  const Kind expectation = desc.expected_failure.kind;
  // Tested before the failure and the expectation, so a skip stands even where a failure was
  // expected.
  if (result.skip_reason) return TestOutcome::skipped(*result.skip_reason);
  if (!result.failure) {
    return expectation == Kind::NotExpected ? TestOutcome::passed()
                                            : TestOutcome::failed_with(did_not_fail_text(desc));
  }
  switch (expectation) {
    case Kind::NotExpected:
      // The reports of the expectations are in the output; the message says how many failed.
      if (!result.by_expectations) return TestOutcome::failed();
      return TestOutcome::failed_with(result.failure->report_message(), result.closing_line);
    case Kind::Expected:
      return TestOutcome::passed();
    case Kind::ExpectedWithMessage:
      return expected_message_outcome(*result.failure, desc.expected_failure.expected_message);
  }
  return TestOutcome::failed();
}

}  // namespace

TestOutcome classify_outcome(const TestDescriptor& desc, const BodyResult& result,
                             const std::optional<TimeOptions>& time_options,
                             std::optional<std::chrono::nanoseconds> duration) {
  TestOutcome outcome = body_outcome(desc, result);
  // The limit is inclusive: with a critical limit of 100 ms, exactly 100 ms times out. Without a
  // duration, or with ensure_time off, a pass stays a pass.
  if (outcome.kind == TestOutcome::Kind::Passed && time_options && time_options->ensure_time &&
      duration && *duration >= time_options->limits_for(desc.test_kind).critical) {
    outcome = TestOutcome::timed_out();
  }
  // Set after the possible timeout, since that assignment replaces the whole outcome and would
  // drop the sections.
  outcome.sections = result.sections;
  return outcome;
}

std::string quoted_text(std::string_view text) {
  // The qualification matters: unqualified, the name would find this function and recurse without
  // end.
  return vesk::quoted_text(text);
}

}  // namespace vesk::runner
