// A table of checks and the failure texts they raise, for the checks' own tests.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "vesk/context.hpp"
#include "vesk/expect.hpp"
#include "vesk/failure.hpp"
#include "vesk/failure_collector.hpp"

namespace vesk::test_support {

/// The message of the first failure `check` raises or expectation it fails, or nothing when it
/// holds. Neither is reported, so a failing row does not fail the running test (nor does it
/// write a failure report into the test's output).
inline std::optional<std::string> failure_of(const std::function<void()>& check) {
  const FailureCollector collector;
  try {
    check();
  } catch (const Failure&) {
    // Collected as it was raised.
  }
  if (collector.messages().empty()) return std::nullopt;
  return collector.messages().front();
}

/// One row: what is checked, the check, and the message it raises (absent: the check holds).
struct CheckCase {
  const char* what;
  std::function<void()> check;
  std::optional<std::string> message;
};

/// Expects the row's check to fail with exactly its message, or to hold when it has none.
inline void expect_row(const CheckCase& row) {
  const std::optional<std::string> message = failure_of(row.check);
  // Made after the check ran, so that its failure text carries no line of it.
  const auto note = context(row.what);
  if (message && row.message) {
    expect_eq(*message, *row.message);
  } else {
    expect_eq(message.has_value(), row.message.has_value(),
              message ? "the check failed with: " + *message : std::string("the check held"));
  }
}

}  // namespace vesk::test_support
