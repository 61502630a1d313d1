// Numbers on the command line, and the environment variables that hold numbers.
#include "runner/cli/number_variables.hpp"

#include <chrono>
#include <limits>
#include <string>

#include "runtime/failure/raise.hpp"

namespace vesk::runner {
namespace {

// Turns decimal text into 64-bit numbers and reads the time, shuffle-seed and thread-count
// variables with that one rule. parse_unsigned_number reports a bad number in its result, while
// the functions that read variables pass it to raise_failure. They rely on that call not
// returning, since the code after it uses the parsed value unchecked. They read through
// Environment::get, so a value that is not valid UTF-8 counts as unset.
constexpr std::string_view empty_reason = "cannot parse integer from empty string";
constexpr std::string_view invalid_digit_reason = "invalid digit found in string";
constexpr std::string_view too_large_reason = "number too large to fit in target type";

// A limit far beyond any run saturates instead of overflowing the nanosecond count; the order of
// warn and critical has been checked on the millisecond values already.
std::chrono::nanoseconds saturating_milliseconds(std::uint64_t milliseconds) noexcept {
  constexpr auto max_ns = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
  constexpr std::uint64_t max_ms = static_cast<std::uint64_t>(max_ns) / 1'000'000;
  // With a 64-bit count max_ms is 9223372036854, about 292 years; that value still multiplies
  // without overflow, and one more gives the maximum.
  if (milliseconds > max_ms) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(milliseconds) *
                                  1'000'000);
}

std::uint64_t duration_part(std::string_view variable, std::string_view part) {
  const NumberParse parsed = parse_unsigned_number(part);
  if (!parsed.value) {
    runtime::raise_failure("Duration value in variable " + std::string(variable) +
                           " is expected to be a number, but got " + std::string(part));
  }
  return *parsed.value;
}

}  // namespace

NumberParse parse_unsigned_number(std::string_view text) noexcept {
  if (text.empty()) return {std::nullopt, empty_reason};
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  // A lone "+" is an invalid digit, not an empty string; a minus sign is rejected in the loop.
  if (digits.empty()) return {std::nullopt, invalid_digit_reason};
  std::uint64_t value = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (const char c : digits) {
    if (c < '0' || c > '9') return {std::nullopt, invalid_digit_reason};
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 gives exactly the maximum, while a 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (value > (max - digit) / 10) return {std::nullopt, too_large_reason};
    value = value * 10 + digit;
  }
  return {value, {}};
}

TimeLimits time_limits_from_variable(std::string_view variable, TimeLimits fallback,
                                     const Environment& env) {
  const std::optional<std::string> value = env.get(variable);
  if (!value) return fallback;
  const std::size_t comma = value->find(',');
  if (comma == std::string::npos) {
    runtime::raise_failure("Duration variable " + std::string(variable) +
                           " expected to have 2 numbers separated by comma, but got " + *value);
  }
  const std::string_view text = *value;
  const std::uint64_t warn = duration_part(variable, text.substr(0, comma));
  // Everything after the first comma is one number and nothing is trimmed, so "500,2000,1", "500,
  // 2000" and "500," all fail here.
  const std::uint64_t critical = duration_part(variable, text.substr(comma + 1));
  // Equal times are accepted. The check needs the raw milliseconds: once saturated, two different
  // huge values would compare equal and a wrong order would pass.
  if (warn > critical) {
    runtime::raise_failure("Test execution warn time should be less or equal to the critical time");
  }
  return {saturating_milliseconds(warn), saturating_milliseconds(critical)};
}

std::optional<std::uint64_t> shuffle_seed_from_variable(const Environment& env) {
  const std::optional<std::string> value = env.get(shuffle_seed_variable);
  if (!value) return std::nullopt;
  const NumberParse parsed = parse_unsigned_number(*value);
  if (!parsed.value) {
    runtime::raise_failure(std::string(shuffle_seed_variable) + " is `" + *value +
                           "`, should be a number.");
  }
  return parsed.value;
}

std::uint64_t thread_count_from_variable(const Environment& env) {
  const std::optional<std::string> value = env.get(threads_variable);
  // Environment keeps its processor count at 1 or more, so with the zero check below the result is
  // at least 1 on either path.
  if (!value) return env.processors();
  const std::optional<std::uint64_t> count = parse_unsigned_number(*value).value;
  if (!count || *count == 0) {
    runtime::raise_failure(std::string(threads_variable) + " is `" + *value +
                           "`, should be a positive integer.");
  }
  return *count;
}

}  // namespace vesk::runner
