// Text for the TAP stream: descriptions on a test line, and the YAML block's strings.
#pragma once

#include <string_view>

#include "runner/formatters/crash_text.hpp"
#include "runner/formatters/text.hpp"

namespace vesk::runner {

/// A test line's description or a skip's reason: "\\" and "#" escaped with a backslash (an
/// unescaped "#" would start a directive), control characters as control_escape writes them, so
/// the text stays on its line. Allocates nothing: the crash path writes names this way too.
template <typename Out>
void put_tap_description(Out& out, std::string_view text) {
  std::size_t run_start = 0;
  char room[8];
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char byte = text[at];
    std::string_view escape = control_escape(static_cast<unsigned char>(byte), room);
    if (byte == '\\') escape = "\\\\";
    if (byte == '#') escape = "\\#";
    if (escape.empty()) continue;
    out.append(text.substr(run_start, at - run_start));
    out.append(escape);
    run_start = at + 1;
  }
  out.append(text.substr(run_start));
}

/// The body of a double-quoted YAML string: `bytes` decoded with replacement and escaped as a
/// JSON string body, which YAML reads the same way, and the C1 controls and U+FFFE and U+FFFF,
/// which a YAML stream may not hold as they are, as "\u" escapes. Allocates nothing.
template <typename Out>
void put_yaml_text(Out& out, std::string_view bytes) {
  for_each_lossy_character(bytes, [&](std::string_view character) {
    const auto lead = static_cast<unsigned char>(character.front());
    if (character.size() == 1) {
      const std::string_view escape = json_escape_of(lead);
      out.append(escape.empty() ? character : escape);
      return;
    }
    const auto second = static_cast<unsigned char>(character[1]);
    if (lead == 0xC2U && second < 0xA0U && second != 0x85U) {
      constexpr std::string_view digits = "0123456789abcdef";
      const char escape[6] = {'\\', 'u', '0', '0', digits[second >> 4U], digits[second & 0xFU]};
      out.append(std::string_view(escape, 6));
    } else if (character == "\xEF\xBF\xBE") {
      out.append("\\ufffe");
    } else if (character == "\xEF\xBF\xBF") {
      out.append("\\uffff");
    } else {
      out.append(character);
    }
  });
}

}  // namespace vesk::runner
