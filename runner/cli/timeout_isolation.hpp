// The hard timeout, the isolation of tests and the required selection: their options and variables.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runner/cli/environment.hpp"
#include "runner/cli/run_options.hpp"

namespace vesk::runner {

/// A duration, or the text of the error (after the name of what was given).
using SecondsParse = std::variant<std::chrono::nanoseconds, std::string>;

/// Reads a decimal number of seconds ("5", "0.5": digits, optionally a point and digits) into
/// nanoseconds, digits past the ninth decimal dropped. The error texts say what is expected;
/// 0 (or less than a nanosecond) and more than the nanosecond count holds are refused.
[[nodiscard]] SecondsParse parse_seconds(std::string_view text);

/// The timeout of --timeout's `option` value when given, else of the timeout variable (empty
/// counts as unset); the text of the error of a malformed one.
[[nodiscard]] std::variant<std::optional<std::chrono::nanoseconds>, std::string> hard_timeout_from(
    const std::optional<std::string>& option, const Environment& env);

/// Process with --isolate, else what the isolation variable says: `process`, or none when empty
/// or unset; the text of the error of any other value.
[[nodiscard]] std::variant<Isolation, std::string> isolation_from(bool isolate_given,
                                                                  const Environment& env);

/// True with --require-tests, else what the require variable says: `1`, or `0`, empty or unset
/// for no; the text of the error of any other value.
[[nodiscard]] std::variant<bool, std::string> require_tests_from(bool option_given,
                                                                 const Environment& env);

}  // namespace vesk::runner
