// The hard timeout, the isolation of tests and the required selection: their options and variables.
#include "runner/cli/timeout_isolation.hpp"

#include <cstdint>
#include <limits>

namespace vesk::runner {
namespace {

// Turns the raw text of options and environment variables into run settings. In each of the three
// readers a given option wins and its variable is not read, so a malformed variable goes
// unreported then. A reader returns either the setting or a whole error message; parse_seconds
// returns only the end of one, which hard_timeout_from completes with the option or variable and
// its value.
constexpr std::string_view seconds_expected = "a number of seconds > 0, such as 5 or 0.5";
constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;
constexpr std::int64_t max_nanoseconds = std::numeric_limits<std::int64_t>::max();
// Rounded down to 9223372036, which leaves room for 854775807 more nanoseconds.
constexpr std::int64_t max_seconds = max_nanoseconds / nanoseconds_per_second;

bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) noexcept {
  // Refusing empty text here is what makes parse_seconds reject "", "5." and ".5".
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// The whole seconds, saturating past max_seconds (which is refused anyway).
std::int64_t whole_seconds(std::string_view digits) noexcept {
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    // Checked after every digit, so value is at most max_seconds before the next multiplication
    // and digits of any length cannot overflow it.
    if (value > max_seconds) return max_seconds + 1;
  }
  return value;
}

// The first nine decimals as nanoseconds.
std::int64_t fraction_nanoseconds(std::string_view digits) noexcept {
  std::int64_t value = 0;
  std::int64_t scale = nanoseconds_per_second;
  for (const char c : digits.substr(0, 9)) {
    // The first digit counts tenths: "25" gives 2 * 100000000 + 5 * 10000000 = 250000000. At the
    // ninth digit scale is 1.
    scale /= 10;
    value += (c - '0') * scale;
  }
  return value;
}

}  // namespace

SecondsParse parse_seconds(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
  if (!all_digits(whole) || !all_digits(fraction)) {
    return "must be " + std::string(seconds_expected);
  }
  const std::int64_t seconds = whole_seconds(whole);
  const std::int64_t nanoseconds = fraction_nanoseconds(fraction);
  // The first test must come first: it keeps the product within 64 bits. Subtracting on the right
  // avoids an overflowing sum, so 9223372036.854775807 passes and one nanosecond more is refused.
  if (seconds > max_seconds || seconds * nanoseconds_per_second > max_nanoseconds - nanoseconds) {
    return "must be at most " + std::to_string(max_seconds) + " seconds";
  }
  const std::chrono::nanoseconds total(seconds * nanoseconds_per_second + nanoseconds);
  // Tested on the total, so "0.5" passes while "0.0000000001", whose only nonzero digit is
  // dropped, is refused.
  if (total.count() == 0) return "must be " + std::string(seconds_expected);
  return total;
}

std::variant<std::optional<std::chrono::nanoseconds>, std::string> hard_timeout_from(
    const std::optional<std::string>& option, const Environment& env) {
  if (option) {
    SecondsParse parsed = parse_seconds(*option);
    if (auto* error = std::get_if<std::string>(&parsed)) {
      return "argument for --timeout " + *error + " (was " + *option + ")";
    }
    return std::get<std::chrono::nanoseconds>(parsed);
  }
  const std::optional<std::string> value = env.get(timeout_variable);
  // Only the variable may be empty; an empty option value reaches parse_seconds and is an error.
  if (!value || value->empty()) return std::nullopt;
  SecondsParse parsed = parse_seconds(*value);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    return std::string(timeout_variable) + " is `" + *value + "`, but it " + *error;
  }
  return std::get<std::chrono::nanoseconds>(parsed);
}

std::variant<Isolation, std::string> isolation_from(bool isolate_given, const Environment& env) {
  if (isolate_given) return Isolation::Process;
  const std::optional<std::string> value = env.get(isolation_variable);
  if (!value || value->empty()) return Isolation::None;
  // The match is exact: "Process" or "1" is an error, not a silent run without isolation.
  if (*value == "process") return Isolation::Process;
  return std::string(isolation_variable) + " is `" + *value +
         "`, but the only value it accepts is `process` (empty or unset: none)";
}

std::variant<bool, std::string> require_tests_from(bool option_given, const Environment& env) {
  if (option_given) return true;
  const std::optional<std::string> value = env.get(require_variable);
  // "0" is compared as text, so "00" or "false" is an error.
  if (!value || value->empty() || *value == "0") return false;
  if (*value == "1") return true;
  return std::string(require_variable) + " is `" + *value +
         "`, but it must be 1 or 0 (empty or unset: 0)";
}

}  // namespace vesk::runner
