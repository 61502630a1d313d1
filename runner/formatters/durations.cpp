// Durations as the reports show them.
#include "runner/formatters/durations.hpp"

#include "runner/formatters/decimal.hpp"

namespace vesk::runner {
namespace {

/// Whole seconds plus the nanoseconds below them, so large durations keep their sub-second part.
double split_seconds(std::chrono::nanoseconds value) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(value);
  const auto nanos = value - whole;
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

/// `seconds` with `decimals` digits after the point, then "s".
std::string fixed_seconds(double seconds, int decimals) {
  return fixed_decimal(seconds, decimals) + "s";
}

}  // namespace

double TestDuration::seconds() const {
  return split_seconds(value);
}
std::string TestDuration::to_string() const {
  return fixed_seconds(seconds(), 3);
}

double RunDuration::seconds() const {
  return split_seconds(value);
}
std::string RunDuration::to_string() const {
  return fixed_seconds(seconds(), 2);
}

}  // namespace vesk::runner
