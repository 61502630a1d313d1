// Escaping text for a JSON string value.
#pragma once

#include <string>
#include <string_view>

namespace vesk::runner {

/// Appends `text` to `out` with JSON escapes, byte by byte: quote and backslash get a backslash,
/// 0x08, 0x09, 0x0A, 0x0C and 0x0D their short escapes, other bytes up to 0x1F and 0x7F "\u00xx".
/// All other bytes, non-ASCII ones included, are copied unchanged; the slash is not escaped.
void append_json_escaped(std::string& out, std::string_view text);

/// The escape that replaces `byte`, or empty when it is copied as it is. Allocates nothing, so a
/// dying process may call it too.
[[nodiscard]] std::string_view json_escape_of(unsigned char byte) noexcept;

/// `text` with JSON escapes, as append_json_escaped.
[[nodiscard]] std::string json_escape(std::string_view text);

}  // namespace vesk::runner
