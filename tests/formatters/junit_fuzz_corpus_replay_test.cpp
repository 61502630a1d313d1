// Replays the saved cdata fuzz corpus as an ordinary test.
#include <gtest/gtest.h>

#include "fuzz/report_text_targets.hpp"
#include "tests/support/corpus.hpp"

namespace vesk::fuzz {
namespace {

TEST(CdataFuzzCorpus, EveryInputKeepsTheInvariants) {
  const std::size_t replayed = test_support::replay_corpus(
      VESK_SOURCE_DIR "/fuzz/corpus/cdata", [](const auto& bytes) { return check_cdata(bytes); });
  EXPECT_GE(replayed, 10U) << "the saved corpus is missing";
}

// The readers the fuzzer trusts must themselves refuse malformed content.
TEST(CdataFuzzCorpus, ReadersRefuseMalformedContent) {
  EXPECT_EQ(read_cdata_content("<![CDATA[a]]>b]]>"), std::nullopt);
  EXPECT_EQ(read_cdata_content("<![CDATA[a"), std::nullopt);
  EXPECT_EQ(read_cdata_content("&#xA;x"), std::nullopt);
  EXPECT_EQ(read_cdata_content("<![CDATA[a]]>&#xA;<![CDATA[]]>"), "a\n");
  EXPECT_EQ(read_attribute_value("a\"b"), std::nullopt);
  EXPECT_EQ(read_attribute_value("a&b"), std::nullopt);
  EXPECT_EQ(read_attribute_value("a<b"), std::nullopt);
  EXPECT_EQ(read_attribute_value("a\nb"), std::nullopt);
  EXPECT_EQ(read_attribute_value("&lt;&#xA;&quot;"), "<\n\"");
  EXPECT_FALSE(is_xml_char(0x1B));
  EXPECT_FALSE(is_xml_char(0xFFFE));
  EXPECT_TRUE(is_xml_char(0x9));
  EXPECT_TRUE(is_xml_char(0x10FFFF));
}

}  // namespace
}  // namespace vesk::fuzz
