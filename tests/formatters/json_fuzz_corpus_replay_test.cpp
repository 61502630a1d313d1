// Replays the saved json_escape fuzz corpus as an ordinary test.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <vesk/test.hpp>

#include "fuzz/report_text_targets.hpp"
#include "tests/support/corpus.hpp"

namespace json_fuzz_corpus {
namespace {

using namespace vesk;
using namespace vesk::fuzz;

VESK_TEST(every_input_keeps_the_invariants) {
  const std::size_t replayed =
      test_support::replay_corpus(VESK_SOURCE_DIR "/fuzz/corpus/json_escape",
                                  [](const auto& bytes) { return check_json_escape(bytes); });
  vesk::expect_ge(replayed, 8U, "the saved corpus is missing");
}

// The reader the fuzzer trusts must itself refuse what is not a JSON string.
VESK_TEST(reader_refuses_invalid_strings) {
  for (const std::string_view literal : {"", "\"", "abc", "\"a\"b\"", "\"\\\"", "\"\\x\"",
                                         "\"\\u12\"", "\"\\u00g0\"", "\"\t\"", "\"\\u0080\""}) {
    auto note = vesk::context("literal ", literal);
    vesk::expect_eq(read_json_string(literal), std::nullopt);
  }
  vesk::expect_eq(read_json_string("\"a\\u001B\\/\\n\""), "a\x1b/\n");
  vesk::expect_eq(utf8_code_points("\xc0\x80"), std::nullopt);
  vesk::expect_eq(utf8_code_points("\xed\xa0\x80"), std::nullopt);
  vesk::expect_eq(utf8_code_points("\xf4\x90\x80\x80"), std::nullopt);
  vesk::expect_eq(utf8_code_points("a\xf0\x9f\x98\x80"), (std::vector<char32_t>{'a', 0x1F600}));
}

}  // namespace
}  // namespace json_fuzz_corpus
