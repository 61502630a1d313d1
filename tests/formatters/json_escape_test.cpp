// Escaping text for JSON string values.
#include "runner/formatters/json_text.hpp"

#include <string>

#include <vesk/test.hpp>

namespace json_escaping {
namespace {

using namespace vesk;
using namespace vesk::runner;

struct Escaped {
  std::string text;
  std::string escaped;
};

// DEL is escaped like the control characters, while the slash stays as it is. Invalid UTF-8 passes
// through unchanged, since escaping does not decode. The NUL row needs an explicit length, or the
// string would end before it.
const Escaped bytes[] = {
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

VESK_TEST_EACH(table_of_bytes, bytes, c) {
  vesk::expect_eq(json_escape(c.text), c.escaped);
}

// The opening quote already in `out` must stay unescaped; only the appended text is treated.
VESK_TEST(appends_after_what_is_there) {
  std::string out = "\"";
  append_json_escaped(out, "x\"y");
  vesk::expect_eq(out, "\"x\\\"y");
}

}  // namespace
}  // namespace json_escaping
