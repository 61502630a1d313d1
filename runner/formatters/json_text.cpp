// Escaping text for a JSON string value.
#include "runner/formatters/json_text.hpp"

#include <optional>

namespace vesk::runner {
namespace {

/// The escape that replaces `byte`, or nothing when the byte is copied as it is.
std::optional<std::string_view> escape_for(unsigned char byte) {
  static constexpr std::string_view hex = "0123456789abcdef";
  // Every "\u00xx" escape, indexed by byte; 0x7F is served separately.
  static const auto unicode_escapes = [] {
    std::string table;
    for (unsigned value = 0; value < 0x20U; ++value) {
      table += "\\u00";
      table += hex[value >> 4U];
      table += hex[value & 0xFU];
    }
    return table;
  }();
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    case 0x7FU:
      return "\\u007f";
    default:
      if (byte < 0x20U) return std::string_view(unicode_escapes).substr(byte * 6U, 6);
      return std::nullopt;
  }
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  std::size_t run_start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto escape = escape_for(static_cast<unsigned char>(text[at]));
    if (!escape) continue;
    out.append(text.substr(run_start, at - run_start));
    out.append(*escape);
    run_start = at + 1;
  }
  out.append(text.substr(run_start));
}

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_json_escaped(out, text);
  return out;
}

}  // namespace vesk::runner
