// Text for the JUnit document.
#include "runner/formatters/xml_text.hpp"

#include <cstdio>
#include <optional>

#include "runner/formatters/text.hpp"
#include "runtime/capture/utf8.hpp"

namespace vesk::runner {
namespace {

/// The visible form of a forbidden code point: "\u{1b}".
std::string visible_form(unsigned code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u{%x}", code_point);
  return text;
}

/// The forbidden code point at `at` of valid UTF-8 and its length in bytes, if there is one.
std::optional<std::pair<unsigned, std::size_t>> forbidden_at(std::string_view text,
                                                             std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20U && byte != '\t' && byte != '\n' && byte != '\r') return {{byte, 1}};
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF; EF only ever leads a sequence in valid UTF-8.
  if (byte == 0xEFU && text.substr(at, 2) == "\xEF\xBF" && at + 2 < text.size()) {
    const auto last = static_cast<unsigned char>(text[at + 2]);
    if (last == 0xBEU) return {{0xFFFEU, 3}};
    if (last == 0xBFU) return {{0xFFFFU, 3}};
  }
  return std::nullopt;
}

/// Appends `text` with every `from` replaced by `to`.
void append_replaced(std::string& out, std::string_view text, std::string_view from,
                     std::string_view to) {
  std::size_t start = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos;
       found = text.find(from, start)) {
    out.append(text.substr(start, found - start));
    out.append(to);
    start = found + from.size();
  }
  out.append(text.substr(start));
}

/// One line of output (no line break) with "]]>" and "<?" split across sections.
std::string cdata_line(std::string_view line) {
  std::string no_terminator;
  append_replaced(no_terminator, line, "]]>", "]]]]><![CDATA[>");
  std::string done;
  append_replaced(done, no_terminator, "<?", "<]]><![CDATA[?");
  return done;
}

}  // namespace

std::string xml_safe_text(std::string_view bytes) {
  const std::string text = runtime::decode_utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  std::size_t run_start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto forbidden = forbidden_at(text, at);
    if (!forbidden) {
      ++at;
      continue;
    }
    out.append(text, run_start, at - run_start);
    out += visible_form(forbidden->first);
    at += forbidden->second;
    run_start = at;
  }
  out.append(text, run_start);
  return out;
}

std::string_view xml_attribute_escape_of(char byte) noexcept {
  switch (byte) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\n':
      return "&#xA;";
    case '\r':
      return "&#xD;";
    case '\t':
      return "&#x9;";
    default:
      return {};
  }
}

std::string xml_attribute_value(std::string_view bytes) {
  const std::string text = xml_safe_text(bytes);
  std::string out;
  out.reserve(text.size());
  std::size_t run_start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::string_view escape = xml_attribute_escape_of(text[at]);
    if (escape.empty()) continue;
    out.append(text, run_start, at - run_start);
    out += escape;
    run_start = at + 1;
  }
  out.append(text, run_start);
  return out;
}

std::string to_cdata(std::string_view bytes) {
  const std::string text = xml_safe_text(bytes);
  const std::string_view view(text);
  // Line by line, so an empty section is left out only where two line breaks meet; the first
  // and last line always keep theirs, as they are the wrapping section's two ends.
  std::string out = "<![CDATA[";
  std::size_t start = 0;
  while (true) {
    const std::size_t end = view.find('\n', start);
    const std::string_view line = view.substr(start, end - start);
    const bool first = start == 0;
    const bool last = end == std::string_view::npos;
    if (!line.empty() || first || last) {
      if (!first) out += "<![CDATA[";
      out += cdata_line(line);
      if (!last) out += "]]>";
    }
    if (last) break;
    out += "&#xA;";
    start = end + 1;
  }
  out += "]]>";
  return out;
}

}  // namespace vesk::runner
