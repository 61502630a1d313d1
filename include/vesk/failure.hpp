// Raising and carrying failures: the runtime's equivalent of a broken check.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "vesk/failure_value.hpp"
#include "vesk/raise_failure.hpp"

namespace vesk {

/// A raised failure. Deliberately not derived from std::exception: a broken check must reach the
/// runner, not be swallowed by a `catch (const std::exception&)` in the code under test.
class Failure {
 public:
  Failure(FailureValue value, std::source_location location)
      : value_(std::move(value)), location_(location) {}

  [[nodiscard]] const FailureValue& value() const noexcept { return value_; }
  [[nodiscard]] const std::source_location& location() const noexcept { return location_; }
  /// The text of a text value, else the report message.
  [[nodiscard]] std::string message() const { return value_.report_message(); }

 private:
  FailureValue value_;
  std::source_location location_;
};

}  // namespace vesk
