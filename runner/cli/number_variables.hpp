// Numbers on the command line, and the environment variables that hold numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runner/cli/environment.hpp"
#include "runner/cli/run_options.hpp"

namespace vesk::runner {

/// An unsigned 64-bit decimal (optional leading "+"), or the reason it is not one.
struct NumberParse {
  std::optional<std::uint64_t> value;
  std::string_view reason;  ///< Empty when `value` is present.
};

/// Parses by the runner's number rule; the first offending character, read left to right, decides
/// between "invalid digit found in string" and "number too large to fit in target type".
[[nodiscard]] NumberParse parse_unsigned_number(std::string_view text) noexcept;

/// The limits in the time variable `variable`, or `fallback` when it is absent. A malformed value
/// raises a runtime failure (the runner's configuration is broken, not an option).
[[nodiscard]] TimeLimits time_limits_from_variable(std::string_view variable, TimeLimits fallback,
                                                   const Environment& env);

/// The seed in the shuffle-seed variable, absent when unset; a malformed value raises a failure.
[[nodiscard]] std::optional<std::uint64_t> shuffle_seed_from_variable(const Environment& env);

/// The thread-count variable, else the processors this process may run on; a malformed or zero
/// value raises a failure.
[[nodiscard]] std::uint64_t thread_count_from_variable(const Environment& env);

}  // namespace vesk::runner
