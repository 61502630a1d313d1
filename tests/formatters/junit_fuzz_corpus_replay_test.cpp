// Replays the saved cdata fuzz corpus as an ordinary test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/report_text_targets.hpp"

namespace vesk::fuzz {
namespace {

TEST(CdataFuzzCorpus, EveryInputKeepsTheInvariants) {
  const std::filesystem::path corpus = VESK_SOURCE_DIR "/fuzz/corpus/cdata";
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(check_cdata(bytes), std::nullopt) << entry.path();
    ++replayed;
  }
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
