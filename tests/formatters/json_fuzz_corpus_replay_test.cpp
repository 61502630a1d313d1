// Replays the saved json_escape fuzz corpus as an ordinary test.
#include <gtest/gtest.h>

#include "fuzz/report_text_targets.hpp"
#include "tests/support/corpus.hpp"

namespace vesk::fuzz {
namespace {

TEST(JsonEscapeFuzzCorpus, EveryInputKeepsTheInvariants) {
  const std::size_t replayed =
      test_support::replay_corpus(VESK_SOURCE_DIR "/fuzz/corpus/json_escape",
                                  [](const auto& bytes) { return check_json_escape(bytes); });
  EXPECT_GE(replayed, 8U) << "the saved corpus is missing";
}

// The reader the fuzzer trusts must itself refuse what is not a JSON string.
TEST(JsonEscapeFuzzCorpus, ReaderRefusesInvalidStrings) {
  for (const std::string_view literal : {"", "\"", "abc", "\"a\"b\"", "\"\\\"", "\"\\x\"",
                                         "\"\\u12\"", "\"\\u00g0\"", "\"\t\"", "\"\\u0080\""}) {
    EXPECT_EQ(read_json_string(literal), std::nullopt) << literal;
  }
  EXPECT_EQ(read_json_string("\"a\\u001B\\/\\n\""), "a\x1b/\n");
  EXPECT_EQ(utf8_code_points("\xc0\x80"), std::nullopt);
  EXPECT_EQ(utf8_code_points("\xed\xa0\x80"), std::nullopt);
  EXPECT_EQ(utf8_code_points("\xf4\x90\x80\x80"), std::nullopt);
  EXPECT_EQ(utf8_code_points("a\xf0\x9f\x98\x80"), (std::vector<char32_t>{'a', 0x1F600}));
}

}  // namespace
}  // namespace vesk::fuzz
