// Durations as the reports show them.
#pragma once

#include <chrono>
#include <string>

namespace vesk::runner {

/// The duration of one test; shown with three decimals ("1.500s").
struct TestDuration {
  std::chrono::nanoseconds value{};
  [[nodiscard]] std::string to_string() const;
  /// Seconds as a float: whole seconds plus nanoseconds / 1e9.
  [[nodiscard]] double seconds() const;
};

/// The duration of a whole run; shown with two decimals ("0.00s").
struct RunDuration {
  std::chrono::nanoseconds value{};
  [[nodiscard]] std::string to_string() const;
  [[nodiscard]] double seconds() const;
};

}  // namespace vesk::runner
