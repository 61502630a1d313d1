// Text helpers shared by the report formats.
#pragma once

#include <string>
#include <string_view>

#include "runner/control/outcome.hpp"
#include "runtime/capture/capture.hpp"
#include "runtime/capture/utf8.hpp"

namespace vesk::runner {

/// Calls `out.append(std::string_view)` with `output` decoded as UTF-8 with replacement (as
/// decode_utf8_lossy of all of it), chunk by chunk, in runs of whole characters: no copy of it.
template <typename Out>
void put_decoded(Out& out, const runtime::CapturedOutput& output) {
  runtime::LossyUtf8Stream stream;
  output.for_each_piece([&](std::string_view piece) { stream.feed(piece, out); });
  stream.finish(out);
}

/// A non-negative number with "," between thousands and two decimals: "1,234,567.89".
[[nodiscard]] std::string group_thousands(double value);

/// "<median, width 14> ns/iter (+/- <spread>)" and " = N MB/s" when throughput is measured.
[[nodiscard]] std::string benchmark_text(const BenchmarkSamples& samples);

}  // namespace vesk::runner
