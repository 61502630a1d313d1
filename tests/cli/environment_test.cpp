// Environment lookup: values count only when they are valid UTF-8 text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runner/cli/environment.hpp"

namespace vesk::runner {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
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
    EXPECT_EQ(is_valid_utf8(bytes), valid) << "bytes: " << hex;
  }
}

TEST(ProcessEnvironment, AbsentWhenUnsetOrNotUtf8) {
  ASSERT_EQ(setenv("VESK_CLI_TEST_TEXT", "caf\xC3\xA9", 1), 0);
  ASSERT_EQ(setenv("VESK_CLI_TEST_EMPTY", "", 1), 0);
  ASSERT_EQ(setenv("VESK_CLI_TEST_BYTES", "caf\xE9", 1), 0);
  unsetenv("VESK_CLI_TEST_UNSET");
  const EnvLookup env = process_environment();
  EXPECT_EQ(env("VESK_CLI_TEST_TEXT"), "caf\xC3\xA9");
  EXPECT_EQ(env("VESK_CLI_TEST_EMPTY"), "");
  EXPECT_EQ(env("VESK_CLI_TEST_BYTES"), std::nullopt);
  EXPECT_EQ(env("VESK_CLI_TEST_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace vesk::runner
