// Text for the JUnit document: CDATA sections, attribute values and forbidden characters.
#include "runner/formatters/xml_text.hpp"

#include <string>

#include <vesk/test.hpp>

namespace junit_xml_text {
namespace {

using namespace vesk;
using namespace vesk::runner;

// Pairs an input with its exact encoding; three tables of such pairs drive to_cdata,
// xml_attribute_value and xml_safe_text. The first two also replace invalid bytes, as their last
// rows show, so callers need not clean the text beforehand. No row expects an error: every input
// has an encoding.
struct Encoded {
  std::string text;
  std::string encoded;
};

// "]]>" is cut after "]]" and "<?" after "<", so neither sequence appears whole inside a section.
// Breaks in a row give references side by side, with no empty section between them.
const Encoded cdata_sections[] = {
    {"", "<![CDATA[]]>"},
    {"plain", "<![CDATA[plain]]>"},
    {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
    {"]]]>", "<![CDATA[]]]]]><![CDATA[>]]>"},
    {"<?", "<![CDATA[<]]><![CDATA[?]]>"},
    {"a\n", "<![CDATA[a]]>&#xA;<![CDATA[]]>"},
    {"\na", "<![CDATA[]]>&#xA;<![CDATA[a]]>"},
    {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
    {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
    {"a\n\n\nb\n", "<![CDATA[a]]>&#xA;&#xA;&#xA;<![CDATA[b]]>&#xA;<![CDATA[]]>"},
    {"x]]>\n<?y", "<![CDATA[x]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?y]]>"},
    {"tab\tcr\r", "<![CDATA[tab\tcr\r]]>"},
    // Printed text that looks like an opener before a line break is kept as printed.
    {"<![CDATA[\nz", "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[z]]>"},
    {"\x1b[0m\xff", "<![CDATA[\\u{1b}[0m\uFFFD]]>"},
};

VESK_TEST_EACH(to_cdata_splits_terminators_instructions_and_line_breaks, cdata_sections, c) {
  vesk::expect_eq(to_cdata(c.text), c.encoded);
}

// The apostrophe stays as it is, since the values stand in double quotes.
const Encoded attribute_values[] = {
    {"tests::amp_block_layouts_are_bijections", "tests::amp_block_layouts_are_bijections"},
    {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
    {"one\ntwo\r\nthree\tfour", "one&#xA;two&#xD;&#xA;three&#x9;four"},
    {"gr\u00fc\u00df \xc3", "gr\u00fc\u00df \uFFFD"},
};

VESK_TEST_EACH(xml_attribute_value_escapes_markup_and_white_space_breaks, attribute_values, c) {
  vesk::expect_eq(xml_attribute_value(c.text), c.encoded);
}

// The length 7 is needed because the text starts with a NUL, which would otherwise end it at once.
// A cut-off sequence becomes one U+FFFD, an encoded surrogate three.
const Encoded safe_texts[] = {
    {std::string("\0\x01\x08\x0b\x0c\x1b\x1f", 7), "\\u{0}\\u{1}\\u{8}\\u{b}\\u{c}\\u{1b}\\u{1f}"},
    {"\t\n\r\x7f\xc2\x85", "\t\n\r\x7f\xc2\x85"},
    {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\\u{fffe}\\u{ffff}\uFFFD"},
    {"\xef\xbf", "\uFFFD"},
    {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
};

VESK_TEST_EACH(xml_safe_text_forbidden_characters_in_visible_form, safe_texts, c) {
  vesk::expect_eq(xml_safe_text(c.text), c.encoded);
}

}  // namespace
}  // namespace junit_xml_text
