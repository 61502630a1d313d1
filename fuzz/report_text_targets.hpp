// The bodies of the json_escape and cdata fuzzers, shared with the tests that replay their saved
// corpora. Each check returns a description of a broken invariant, or nothing. The readers here
// are written independently of the code under test, to the JSON and XML grammars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/formatters/json_text.hpp"
#include "runner/formatters/text.hpp"
#include "runner/formatters/xml_text.hpp"
#include "runtime/capture/utf8.hpp"

namespace vesk::fuzz {

/// The code points of `text`, or nothing when it is not valid UTF-8 (overlong forms, surrogates
/// and values above U+10FFFF included).
inline std::optional<std::vector<char32_t>> utf8_code_points(std::string_view text) {
  std::vector<char32_t> points;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80U        ? 1
                               : lead >> 5U == 6U  ? 2
                               : lead >> 4U == 14U ? 3
                               : lead >> 3U == 30U ? 4
                                                   : 0;
    if (length == 0 || at + length > text.size()) return std::nullopt;
    char32_t point = length == 1 ? lead : lead & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[at + k]);
      if ((byte & 0xC0U) != 0x80U) return std::nullopt;
      point = (point << 6U) | (byte & 0x3FU);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return std::nullopt;
    }
    points.push_back(point);
    at += length;
  }
  return points;
}

/// XML 1.0 Char: tab, line feed, carriage return, and U+0020 up, except surrogates, U+FFFE, U+FFFF.
inline bool is_xml_char(char32_t point) {
  if (point < 0x20) return point == 0x9 || point == 0xA || point == 0xD;
  return !(point >= 0xD800 && point <= 0xDFFF) && point != 0xFFFE && point != 0xFFFF;
}

/// The contents of a JSON string literal (quotes included) read strictly, or nothing.
inline std::optional<std::string> read_json_string(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string out;
  for (std::size_t at = 0; at < body.size(); ++at) {
    const auto c = static_cast<unsigned char>(body[at]);
    if (c < 0x20U || c == '"') return std::nullopt;
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (++at >= body.size()) return std::nullopt;
    const std::string_view simple = "\"\\/bfnrt";
    const std::string_view meaning = "\"\\/\b\f\n\r\t";
    if (const std::size_t which = simple.find(body[at]); which != std::string_view::npos) {
      out += meaning[which];
      continue;
    }
    if (body[at] != 'u' || at + 4 >= body.size()) return std::nullopt;
    unsigned value = 0;
    for (const char digit : body.substr(at + 1, 4)) {
      const std::size_t nibble = std::string_view("0123456789abcdef").find(digit);
      const std::size_t upper = std::string_view("0123456789ABCDEF").find(digit);
      if (nibble == std::string_view::npos && upper == std::string_view::npos) return std::nullopt;
      value =
          value * 16U + static_cast<unsigned>(nibble != std::string_view::npos ? nibble : upper);
    }
    // The escaper writes "\u00xx" for single bytes only; a wider escape is not expected here.
    if (value >= 0x80U) return std::nullopt;
    out += static_cast<char>(value);
    at += 4;
  }
  return out;
}

/// json_escape of the raw bytes reads back as them; of their lossy decoding, also valid UTF-8.
inline std::optional<std::string> check_json_escape(std::span<const std::uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string escaped = runner::json_escape(raw);
  if (escaped.find('\x7F') != std::string::npos) return "raw 0x7F in the escaped text";
  if (read_json_string("\"" + escaped + "\"") != std::string(raw)) {
    return "escaped raw bytes do not read back as a JSON string of the same bytes";
  }
  const std::string decoded = runtime::decode_utf8_lossy(raw);
  const std::string escaped_text = runner::json_escape(decoded);
  if (!utf8_code_points(escaped_text)) return "escaped decoded text is not valid UTF-8";
  if (read_json_string("\"" + escaped_text + "\"") != decoded) {
    return "escaped decoded text does not read back";
  }
  return std::nullopt;
}

/// The text a run of CDATA sections and "&#xA;" references stands for, or nothing when the
/// content is anything else (a section holding "]]>" ends early and leaves a stray rest).
inline std::optional<std::string> read_cdata_content(std::string_view content) {
  static constexpr std::string_view open = "<![CDATA[";
  static constexpr std::string_view close = "]]>";
  static constexpr std::string_view line_feed = "&#xA;";
  std::string text;
  while (!content.empty()) {
    if (content.starts_with(line_feed)) {
      text += '\n';
      content.remove_prefix(line_feed.size());
    } else if (content.starts_with(open)) {
      const std::size_t end = content.find(close, open.size());
      if (end == std::string_view::npos) return std::nullopt;
      text.append(content.substr(open.size(), end - open.size()));
      content.remove_prefix(end + close.size());
    } else {
      return std::nullopt;
    }
  }
  return text;
}

/// A double-quoted attribute value read back, or nothing when it holds a raw "<", quote, line
/// break or tab, or an "&" that starts no entity this writer uses.
inline std::optional<std::string> read_attribute_value(std::string_view value) {
  static constexpr std::pair<std::string_view, char> entities[] = {
      {"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},  {"&quot;", '"'},
      {"&#xA;", '\n'}, {"&#xD;", '\r'}, {"&#x9;", '\t'}};
  std::string text;
  while (!value.empty()) {
    const char c = value.front();
    if (c == '<' || c == '"' || c == '\n' || c == '\r' || c == '\t') return std::nullopt;
    if (c != '&') {
      text += c;
      value.remove_prefix(1);
      continue;
    }
    bool known = false;
    for (const auto& [entity, meaning] : entities) {
      if (!value.starts_with(entity)) continue;
      text += meaning;
      value.remove_prefix(entity.size());
      known = true;
      break;
    }
    if (!known) return std::nullopt;
  }
  return text;
}

/// to_cdata gives well-formed CDATA of the safe text; attribute values read back as it.
inline std::optional<std::string> check_cdata(std::span<const std::uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string safe = runner::xml_safe_text(raw);
  const auto points = utf8_code_points(safe);
  if (!points) return "safe text is not valid UTF-8";
  for (const char32_t point : *points) {
    if (!is_xml_char(point)) return "safe text holds a character XML forbids";
  }
  const std::string cdata = runner::to_cdata(raw);
  if (!cdata.starts_with("<![CDATA[") || !cdata.ends_with("]]>")) return "CDATA is not wrapped";
  if (read_cdata_content(cdata) != safe) return "CDATA does not read back as the safe text";
  if (read_attribute_value(runner::xml_attribute_value(raw)) != safe) {
    return "attribute value does not read back as the safe text";
  }
  return std::nullopt;
}

}  // namespace vesk::fuzz
