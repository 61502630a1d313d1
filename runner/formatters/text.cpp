// Text helpers shared by the report formats.
#include "runner/formatters/text.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "runner/formatters/decimal.hpp"

namespace vesk::runner {
namespace {

// Group by group over the powers of a thousand up to a billion; used for values too large (or
// not finite) to round exactly.
std::string group_thousands_by_powers(double value) {
  static constexpr double powers[] = {1e9, 1e6, 1e3, 1.0};
  std::string text;
  double rest = value;
  bool written = false;
  for (const double power : powers) {
    if (power == 1.0) {
      text += fixed_decimal(rest, 2, written ? 6 : 0);
    } else if (written || rest / power >= 1.0) {
      // Written as a float with no decimals: a cast to an integer type would be undefined
      // for values beyond its range.
      const double whole = std::trunc(rest / power);
      text += fixed_decimal(whole, 0, written ? 3 : 0);
      text += ',';
      written = true;
    }
    rest = std::fmod(rest, power);
  }
  return text;
}

}  // namespace

std::string group_thousands(double value) {
  // Below this, the value in hundredths is exact enough as an integer; rounding to the shown
  // hundredths first means a carry reaches the groups above ("999.999" shows as "1,000.00", not
  // "1000.00"), and every group of a large value has three digits.
  constexpr double exact_limit = 1e15;
  if (!(value >= 0.0 && value < exact_limit)) return group_thousands_by_powers(value);
  const auto hundredths = static_cast<std::uint64_t>(std::llround(value * 100.0));
  const std::string whole = std::to_string(hundredths / 100);
  std::string text;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i != 0 && (whole.size() - i) % 3 == 0) text += ',';
    text += whole[i];
  }
  const auto cents = static_cast<unsigned>(hundredths % 100);
  text += '.';
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  return text;
}

std::string benchmark_text(const BenchmarkSamples& samples) {
  const std::string median = group_thousands(samples.ns_iter_summ.median);
  std::string text;
  if (median.size() < 14) text.assign(14 - median.size(), ' ');
  text += median;
  text += " ns/iter (+/- ";
  text += group_thousands(samples.ns_iter_summ.max - samples.ns_iter_summ.min);
  text += ')';
  if (samples.throughput_mb != 0) {
    text += " = " + std::to_string(samples.throughput_mb) + " MB/s";
  }
  return text;
}

std::string_view control_escape(unsigned char byte, char (&room)[8]) noexcept {
  switch (byte) {
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\n':
      return "\\n";
    case '\0':
      return "\\0";
    default:
      break;
  }
  if (byte >= 0x20U && byte != 0x7FU) return {};
  static constexpr char digits[] = "0123456789abcdef";
  room[0] = '\\';
  room[1] = 'u';
  room[2] = '{';
  room[3] = digits[byte >> 4U];
  room[4] = digits[byte & 0xFU];
  room[5] = '}';
  return std::string_view(room, 6);
}

std::string shown_name(std::string_view name) {
  struct Appender {
    std::string text;
    void append(std::string_view piece) { text.append(piece); }
  } out;
  put_shown_name(out, name);
  return std::move(out.text);
}

}  // namespace vesk::runner
