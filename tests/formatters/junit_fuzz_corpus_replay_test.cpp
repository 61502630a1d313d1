// Replays the saved cdata fuzz corpus as an ordinary test.
#include <cstddef>
#include <optional>

#include <vesk/test.hpp>

#include "fuzz/report_text_targets.hpp"
#include "tests/support/corpus.hpp"

namespace junit_fuzz_corpus {
namespace {

using namespace vesk;
using namespace vesk::fuzz;

// Feeds each saved input to check_cdata through replay_corpus, then tests the decoding helpers on
// fixed strings. The first test needs the source tree at run time, since the corpus path is built
// from VESK_SOURCE_DIR. The second needs no files: a reader returns nullopt for malformed text and
// the decoded text otherwise.
VESK_TEST(every_input_keeps_the_invariants) {
  const std::size_t replayed = test_support::replay_corpus(
      VESK_SOURCE_DIR "/fuzz/corpus/cdata", [](const auto& bytes) { return check_cdata(bytes); });
  // Without this floor, an empty corpus directory would let the test pass with nothing checked.
  vesk::expect_ge(replayed, 10U, "the saved corpus is missing");
}

// The readers the fuzzer trusts must themselves refuse malformed content.
VESK_TEST(readers_refuse_malformed_content) {
  vesk::expect_eq(read_cdata_content("<![CDATA[a]]>b]]>"), std::nullopt);
  vesk::expect_eq(read_cdata_content("<![CDATA[a"), std::nullopt);
  vesk::expect_eq(read_cdata_content("&#xA;x"), std::nullopt);
  // The break stands between two sections, the second one empty, so the parts join as "a", "\n"
  // and "".
  vesk::expect_eq(read_cdata_content("<![CDATA[a]]>&#xA;<![CDATA[]]>"), "a\n");
  vesk::expect_eq(read_attribute_value("a\"b"), std::nullopt);
  vesk::expect_eq(read_attribute_value("a&b"), std::nullopt);
  vesk::expect_eq(read_attribute_value("a<b"), std::nullopt);
  vesk::expect_eq(read_attribute_value("a\nb"), std::nullopt);
  vesk::expect_eq(read_attribute_value("&lt;&#xA;&quot;"), "<\n\"");
  VESK_EXPECT(!is_xml_char(0x1B));
  VESK_EXPECT(!is_xml_char(0xFFFE));
  VESK_EXPECT(is_xml_char(0x9));
  VESK_EXPECT(is_xml_char(0x10FFFF));
}

}  // namespace
}  // namespace junit_fuzz_corpus
