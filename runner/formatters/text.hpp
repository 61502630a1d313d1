// Text helpers shared by the report formats.
#pragma once

#include <string>
#include <string_view>

#include "runner/control/outcome.hpp"

namespace vesk::runner {

/// A non-negative number with "," between thousands and two decimals: "1,234,567.89".
[[nodiscard]] std::string group_thousands(double value);

/// "<median, width 14> ns/iter (+/- <spread>)" and " = N MB/s" when throughput is measured.
[[nodiscard]] std::string benchmark_text(const BenchmarkSamples& samples);

}  // namespace vesk::runner
