// UTF-8 decoding: validity, and lossy decoding with one U+FFFD per maximal invalid subpart.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vesk/test.hpp>

#include "runtime/capture/utf8.hpp"

namespace utf8 {
namespace {

using namespace vesk;
using namespace vesk::runtime;

struct DecodeCase {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

// Expected texts come from python3's bytes.decode("utf-8", "replace"), which replaces each
// maximal invalid subpart with one U+FFFD as the Unicode standard recommends.
VESK_TEST(lossy_decoding_matches_the_reference_decoder) {
  const DecodeCase cases[] = {
      {"ascii", "abc", "abc"},
      {"two byte", "\xc3\xa9", "\xc3\xa9"},
      {"four byte", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"lone continuation",
       "a\x80"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"two continuations", "\x80\xbf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong two byte C0", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong two byte C1", "\xc1\xbf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong three byte", "\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong four byte", "\xf0\x80\x80\xaf",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"truncated three byte", "\xe2\x82", "\xef\xbf\xbd"},
      {"truncated four byte then ascii", "\xf0\x9f\x98x", "\xef\xbf\xbdx"},
      {"truncated at end", "ok\xf0\x9f", "ok\xef\xbf\xbd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"F5 lead", "\xf5\x80\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"FF byte", "\xff", "\xef\xbf\xbd"},
      {"lead then lead", "\xe2\xe2\x82\xac", "\xef\xbf\xbd\xe2\x82\xac"},
      {"max code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"mixed subparts",
       "a\xf1\x80\x80\xe1\x80\xc2"
       "b\x80"
       "c\x80\xbf"
       "d",
       "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
       "b\xef\xbf\xbd"
       "c\xef\xbf\xbd\xef\xbf\xbd"
       "d"},
  };
  for (const DecodeCase& c : cases) {
    expect_eq(decode_utf8_lossy(c.input), c.expected, c.name);
  }
}

VESK_TEST(lossy_decoding_keeps_nul_and_empty_input) {
  expect_eq(decode_utf8_lossy(std::string_view("a\0b", 3)), std::string("a\0b", 3));
  expect_eq(decode_utf8_lossy(""), "");
}

VESK_TEST(validity_accepts_well_formed_text_only) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},              // U+00E9
      {"\xE2\x82\xAC", true},          // U+20AC
      {"\xED\x9F\xBF", true},          // U+D7FF, just below the surrogates
      {"\xEE\x80\x80", true},          // U+E000, just above them
      {"\xF0\x9F\x98\x80", true},      // U+1F600
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {std::string("a\0b", 3), true},  // NUL is a character
      {"\x80", false},                 // lone continuation byte
      {"\xC3", false},                 // truncated
      {"\xE2\x82", false},             // truncated
      {"\xC0\xAF", false},             // overlong '/'
      {"\xC1\xBF", false},             // overlong
      {"\xE0\x9F\xBF", false},         // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},     // overlong four-byte form
      {"\xED\xA0\x80", false},         // U+D800, a surrogate
      {"\xED\xBF\xBF", false},         // U+DFFF
      {"\xF4\x90\x80\x80", false},     // U+110000
      {"\xF5\x80\x80\x80", false},     // lead byte beyond the range
      {"\xFF", false},
      {"\xC3\x28", false},  // bad continuation
      {"\xE2\x28\xA1", false},
      {"\xF0\x9F\x98\x28", false},
      {"ok\xE2\x82\xAC\xC3", false},  // valid text, then a truncated sequence
  };
  for (const auto& [bytes, valid] : cases) {
    std::string hex;
    for (const char c : bytes) hex += std::to_string(static_cast<unsigned char>(c)) + " ";
    expect_eq(is_valid_utf8(bytes), valid, "bytes: " + hex);
  }
}

}  // namespace
}  // namespace utf8
