// Escaping text for a JSON string value.
#include "runner/formatters/json_text.hpp"

namespace vesk::runner {

// Escapes text by looking each byte up in static text, so the returned views never dangle, and
// copies the stretches between escaped bytes whole.
std::string_view json_escape_of(unsigned char byte) noexcept {
  // Every "\u00xx" escape for the bytes below 0x20, six characters each.
  static constexpr char unicode_escapes[] =
      "\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\u0008\\u0009\\u000a\\u000b"
      "\\u000c\\u000d\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017"
      "\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f";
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
      // The table also holds the bytes handled above, so the offset is simply six times the byte:
      // 0x1B starts at 162.
      if (byte < 0x20U) return std::string_view(unicode_escapes + byte * 6U, 6);
      return {};
  }
}

void append_json_escaped(std::string& out, std::string_view text) {
  std::size_t run_start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::string_view escape = json_escape_of(static_cast<unsigned char>(text[at]));
    if (escape.empty()) continue;
    out.append(text.substr(run_start, at - run_start));
    out.append(escape);
    // For a"b the quote at 1 flushes a, and the next run starts at 2.
    run_start = at + 1;
  }
  // After a final escaped byte run_start equals the size, which substr accepts, giving an empty
  // view.
  out.append(text.substr(run_start));
}

std::string json_escape(std::string_view text) {
  std::string out;
  // A lower bound, since escapes only lengthen the text.
  out.reserve(text.size());
  append_json_escaped(out, text);
  return out;
}

}  // namespace vesk::runner
