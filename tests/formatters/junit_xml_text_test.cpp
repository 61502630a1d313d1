// Text for the JUnit document: CDATA sections, attribute values and forbidden characters.
#include "runner/formatters/xml_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runner {
namespace {

TEST(ToCdata, SplitsTerminatorsInstructionsAndLineBreaks) {
  const struct {
    std::string output;
    std::string cdata;
  } cases[] = {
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
  for (const auto& c : cases) EXPECT_EQ(to_cdata(c.output), c.cdata) << c.output;
}

TEST(XmlAttributeValue, EscapesMarkupAndWhiteSpaceBreaks) {
  const struct {
    std::string text;
    std::string value;
  } cases[] = {
      {"tests::amp_block_layouts_are_bijections", "tests::amp_block_layouts_are_bijections"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
      {"one\ntwo\r\nthree\tfour", "one&#xA;two&#xD;&#xA;three&#x9;four"},
      {"gr\u00fc\u00df \xc3", "gr\u00fc\u00df \uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_attribute_value(c.text), c.value) << c.text;
}

TEST(XmlSafeText, ForbiddenCharactersInVisibleForm) {
  const struct {
    std::string text;
    std::string safe;
  } cases[] = {
      {std::string("\0\x01\x08\x0b\x0c\x1b\x1f", 7),
       "\\u{0}\\u{1}\\u{8}\\u{b}\\u{c}\\u{1b}\\u{1f}"},
      {"\t\n\r\x7f\xc2\x85", "\t\n\r\x7f\xc2\x85"},
      {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\\u{fffe}\\u{ffff}\uFFFD"},
      {"\xef\xbf", "\uFFFD"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_safe_text(c.text), c.safe) << c.text;
}

}  // namespace
}  // namespace vesk::runner
