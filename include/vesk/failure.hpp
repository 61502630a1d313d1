// Raising and carrying failures: the runtime's equivalent of a broken check.
#pragma once

#include <cstdint>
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
  /// A failure placed by values (vesk::raise_failure_at); its location() is then an empty one.
  Failure(FailureValue value, std::string file, std::uint_least32_t line,
          std::uint_least32_t column)
      : value_(std::move(value)),
        file_(std::move(file)),
        line_(line),
        column_(column),
        placed_(true) {}

  [[nodiscard]] const FailureValue& value() const noexcept { return value_; }
  [[nodiscard]] const std::source_location& location() const noexcept { return location_; }
  /// "file:line:column" of where it was raised, of location() or of the values it was given;
  /// empty for a failure with no place.
  [[nodiscard]] std::string place() const;
  /// The text of a text value, else the report message.
  [[nodiscard]] std::string message() const { return value_.report_message(); }

 private:
  FailureValue value_;
  std::source_location location_;
  std::string file_;
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
  bool placed_ = false;
};

}  // namespace vesk
