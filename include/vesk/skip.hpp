// Skipping a test from inside it.
#pragma once

#include <string_view>

namespace vesk {

/// Ends the running test at once; it is reported and counted as ignored, with `reason`, exactly
/// as a test ignored by its attribute is. A test whose expectations failed before stays failed.
/// Call it on the test's own thread.
[[noreturn]] void skip(std::string_view reason);

}  // namespace vesk
