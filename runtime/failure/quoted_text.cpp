// The quoted form of a text, shared by failure messages and the runner's outcome texts.
#include "vesk/quoted_text.hpp"

#include <array>
#include <utility>

#include "runtime/capture/utf8.hpp"

namespace vesk {
namespace {

// Controls, plus the invisible format characters and separators that would hide or reorder text
// in a message.
bool is_printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  constexpr std::array<std::pair<char32_t, char32_t>, 10> invisible{{
      {0x00AD, 0x00AD},
      {0x061C, 0x061C},
      {0x180E, 0x180E},
      {0x200B, 0x200F},
      {0x2028, 0x202E},
      {0x2060, 0x206F},
      {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},
      {0xFFFE, 0xFFFF},
      {0xE0000, 0xE007F},
  }};
  for (const auto& [first, last] : invisible) {
    if (c >= first && c <= last) return false;
  }
  return true;
}

void append_hex_escape(std::string& out, char32_t c) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), digits[c & 0xFU]);
    c >>= 4;
  } while (c != 0);
  out += "\\u{" + hex + "}";
}

void append_escaped(std::string& out, char32_t c, std::string_view raw) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      break;
  }
  if (is_printable(c)) {
    out += raw;
  } else {
    append_hex_escape(out, c);
  }
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const runtime::Utf8Step step = runtime::decode_utf8_step(text, at);
    // Invalid bytes are escaped as U+FFFD so the quoted form is always valid UTF-8.
    if (step.valid) {
      append_escaped(out, step.code_point, text.substr(at, step.length));
    } else {
      append_hex_escape(out, step.code_point);
    }
    at += step.length;
  }
  out += '"';
  return out;
}

}  // namespace vesk
