// Raising a failure, declared without the failure's own types: <vesk/failure.hpp> has them.
#pragma once

#include <iosfwd>
#include <source_location>

namespace vesk {

struct FailureValue;

/// Writes the failure report (into the capture buffer of this thread, or standard error), then
/// throws a Failure carrying `message` and `location`. Calling it needs <string>.
[[noreturn]] void raise_failure(std::string message,
                                std::source_location location = std::source_location::current());

/// As raise_failure, for a failure whose value is not a text.
[[noreturn]] void raise_failure_value(
    FailureValue value, std::source_location location = std::source_location::current());

}  // namespace vesk
