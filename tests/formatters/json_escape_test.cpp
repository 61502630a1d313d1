// Escaping text for JSON string values.
#include "runner/formatters/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runner {
namespace {

TEST(JsonEscape, TableOfBytes) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain text", "plain text"},
      {"", ""},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      {"a\tb", "a\\tb"},
      {"\b\f\n\r", "\\b\\f\\n\\r"},
      {"\x1b[31m", "\\u001b[31m"},
      {std::string("\0", 1), "\\u0000"},
      {"\x01\x1f", "\\u0001\\u001f"},
      {"\x7f", "\\u007f"},
      {"a/b", "a/b"},
      {"gr\u00fc\u00dfe \u65e5\u672c \U0001F600", "gr\u00fc\u00dfe \u65e5\u672c \U0001F600"},
      {"\xff\xfe", "\xff\xfe"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_escape(c.text), c.escaped) << c.text;
}

TEST(JsonEscape, AppendsAfterWhatIsThere) {
  std::string out = "\"";
  append_json_escaped(out, "x\"y");
  EXPECT_EQ(out, "\"x\\\"y");
}

}  // namespace
}  // namespace vesk::runner
