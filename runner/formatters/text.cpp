// Text helpers shared by the report formats.
#include "runner/formatters/text.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vesk::runner {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

/// Number of bytes of a well-formed sequence led by `lead`, 0 when `lead` never starts one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80U) return 1;
  if (lead >= 0xC2U && lead <= 0xDFU) return 2;
  if (lead >= 0xE0U && lead <= 0xEFU) return 3;
  if (lead >= 0xF0U && lead <= 0xF4U) return 4;
  return 0;
}

/// The second byte's range is narrower after some leads: this is what rules out overlong forms,
/// surrogates and code points above U+10FFFF as early as possible.
bool second_byte_fits(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0U:
      return second >= 0xA0U && second <= 0xBFU;
    case 0xEDU:
      return second >= 0x80U && second <= 0x9FU;
    case 0xF0U:
      return second >= 0x90U && second <= 0xBFU;
    case 0xF4U:
      return second >= 0x80U && second <= 0x8FU;
    default:
      return is_continuation(second);
  }
}

/// Length of the valid prefix of the sequence at `at`: its full length when well formed, else
/// the length of the maximal invalid subpart (at least 1), which becomes one U+FFFD.
std::size_t valid_prefix(std::string_view bytes, std::size_t at, bool& complete) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const std::size_t length = sequence_length(lead);
  complete = length != 0;
  if (length <= 1) return 1;
  std::size_t taken = 1;
  while (taken < length) {
    const std::size_t index = at + taken;
    if (index >= bytes.size()) break;
    const auto byte = static_cast<unsigned char>(bytes[index]);
    const bool fits = taken == 1 ? second_byte_fits(lead, byte) : is_continuation(byte);
    if (!fits) break;
    ++taken;
  }
  complete = taken == length;
  return taken;
}

// Group by group over the powers of a thousand up to a billion; used for values too large (or
// not finite) to round exactly.
std::string group_thousands_by_powers(double value) {
  static constexpr double powers[] = {1e9, 1e6, 1e3, 1.0};
  std::string text;
  double rest = value;
  bool written = false;
  for (const double power : powers) {
    char group[64];
    if (power == 1.0) {
      std::snprintf(group, sizeof group, written ? "%06.2f" : "%.2f", rest);
      text += group;
    } else if (written || rest / power >= 1.0) {
      // Printed as a float with no decimals: a cast to an integer type would be undefined
      // for values beyond its range.
      const double whole = std::trunc(rest / power);
      std::snprintf(group, sizeof group, written ? "%03.0f" : "%.0f", whole);
      text += group;
      text += ',';
      written = true;
    }
    rest = std::fmod(rest, power);
  }
  return text;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    bool complete = false;
    const std::size_t taken = valid_prefix(bytes, at, complete);
    if (complete) {
      text.append(bytes.substr(at, taken));
    } else {
      text.append(replacement_character);
    }
    at += taken;
  }
  return text;
}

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

}  // namespace vesk::runner
