// The quoted form of a text: readable in a message, with every invisible character made visible.
#pragma once

#include <string>
#include <string_view>

namespace vesk {

/// A text in double quotes with escapes for quote, backslash, tab, CR, LF, NUL and \u{..} for
/// other non-printable characters; invalid UTF-8 shows as \u{fffd}.
[[nodiscard]] std::string quoted_text(std::string_view text);

}  // namespace vesk
