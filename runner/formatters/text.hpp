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

/// The escape that shows control character `byte` (C0 or DEL) in a human-readable report, as the
/// quoted form writes it: "\\t", "\\r", "\\n", "\\0", else "\\u{1b}"; empty for any other byte.
/// `room` holds the text when it is made here.
[[nodiscard]] std::string_view control_escape(unsigned char byte, char (&room)[8]) noexcept;

/// Calls `out.append(std::string_view)` with `name` in runs, each control character escaped
/// (control_escape), so that a test's name can neither move the terminal's cursor nor colour it.
/// Allocates nothing: the crash path writes names this way too.
template <typename Out>
void put_shown_name(Out& out, std::string_view name) {
  std::size_t run_start = 0;
  char room[8];
  for (std::size_t at = 0; at < name.size(); ++at) {
    const std::string_view escape = control_escape(static_cast<unsigned char>(name[at]), room);
    if (escape.empty()) continue;
    out.append(name.substr(run_start, at - run_start));
    out.append(escape);
    run_start = at + 1;
  }
  out.append(name.substr(run_start));
}

/// `name` as put_shown_name writes it.
[[nodiscard]] std::string shown_name(std::string_view name);

/// A non-negative number with "," between thousands and two decimals: "1,234,567.89".
[[nodiscard]] std::string group_thousands(double value);

/// "<median, width 14> ns/iter (+/- <spread>)" and " = N MB/s" when throughput is measured.
[[nodiscard]] std::string benchmark_text(const BenchmarkSamples& samples);

}  // namespace vesk::runner
