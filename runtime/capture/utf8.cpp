#include "runtime/capture/utf8.hpp"

#include <utility>

namespace vesk::runtime {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

/// Bytes of a well-formed sequence led by `lead`; 0 for a byte that never starts one (a
/// continuation byte, the overlong leads C0 and C1, or a lead beyond U+10FFFF).
std::size_t sequence_length(unsigned lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

/// The range of the byte after `lead`: narrower after E0 (overlongs), ED (surrogates), F0
/// (overlongs) and F4 (above U+10FFFF), so those are refused as early as possible.
std::pair<unsigned, unsigned> second_byte_range(unsigned lead) noexcept {
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {0x80, 0xBF};
  }
}

}  // namespace

Utf8Step decode_utf8_step(std::string_view bytes, std::size_t at) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned lead = byte(at);
  const std::size_t length = sequence_length(lead);
  if (length == 1) return {static_cast<char32_t>(lead), 1, true};
  if (length == 0) return {replacement_character, 1, false};
  char32_t code_point = lead & (0x7FU >> length);
  auto [low, high] = second_byte_range(lead);
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size() || byte(at + i) < low || byte(at + i) > high) {
      return {replacement_character, i, false};
    }
    code_point = (code_point << 6) | (byte(at + i) & 0x3FU);
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, length, true};
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Step step = decode_utf8_step(bytes, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  struct Appender {
    std::string& text;
    void append(std::string_view piece) { text.append(piece); }
  };
  std::string text;
  text.reserve(bytes.size());
  Appender out{text};
  LossyUtf8Stream stream;
  stream.feed(bytes, out);
  stream.finish(out);
  return text;
}

}  // namespace vesk::runtime
