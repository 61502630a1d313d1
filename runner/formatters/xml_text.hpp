// Text for the JUnit document: attribute values, CDATA sections, and the characters XML forbids.
//
// Every function here first decodes its input as UTF-8 with each invalid sequence replaced by
// U+FFFD, then writes each character that XML 1.0 forbids everywhere, even in CDATA (the C0
// controls other than tab, line feed and carriage return, and U+FFFE and U+FFFF; an ESC from a
// coloured line a test printed is the usual one) as a backslash, "u" and its hexadecimal code
// point in braces: ESC becomes "\u{1b}", NUL "\u{0}", U+FFFF "\u{ffff}". The form stays visible
// to a reader; a text that already held such a sequence is not told apart from it.
#pragma once

#include <string>
#include <string_view>

namespace vesk::runner {

/// `bytes` decoded as UTF-8 with replacement, each forbidden character in its "\u{..}" form.
[[nodiscard]] std::string xml_safe_text(std::string_view bytes);

/// `bytes` as the value of a double-quoted attribute: xml_safe_text, then "&", "<", ">" and the
/// double quote as entities, and tab, line feed and carriage return as character references
/// ("&#x9;", "&#xA;", "&#xD;") so the value survives attribute normalisation and the document
/// stays on one line. Text without these characters is unchanged.
[[nodiscard]] std::string xml_attribute_value(std::string_view bytes);

/// The entity or character reference that replaces `byte` in an attribute value, or empty when
/// it is copied as it is. Allocates nothing, so a dying process may call it too.
[[nodiscard]] std::string_view xml_attribute_escape_of(char byte) noexcept;

/// Captured output as CDATA: xml_safe_text, then every "]]>" split as "]]]]><![CDATA[>", every
/// "<?" as "<]]><![CDATA[?", every line break as "]]>&#xA;<![CDATA[", sections left empty by two
/// line breaks in a row dropped, and the whole wrapped in "<![CDATA[" ... "]]>". An output that
/// begins or ends with a line break keeps an empty section at that end: "a\n" becomes
/// "<![CDATA[a]]>&#xA;<![CDATA[]]>". Only sections made here are dropped, never printed text.
[[nodiscard]] std::string to_cdata(std::string_view bytes);

}  // namespace vesk::runner
