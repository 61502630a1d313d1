// Replays the saved parse_run_options fuzz corpus as an ordinary test.
#include <gtest/gtest.h>

#include "fuzz/parse_run_options_target.hpp"
#include "tests/support/corpus.hpp"

namespace vesk::fuzz {
namespace {

TEST(ParseRunOptionsFuzzCorpus, EveryInputKeepsTheInvariants) {
  const std::size_t replayed =
      test_support::replay_corpus(VESK_SOURCE_DIR "/fuzz/corpus/parse_run_options",
                                  [](const auto& bytes) { return check_parse_run_options(bytes); });
  EXPECT_GE(replayed, 10U) << "the saved corpus is missing";
}

TEST(ParseRunOptionsFuzzCorpus, InputsDecodeIntoArgumentsAndVariables) {
  // "--list" NUL, variable 3 (the shuffle seed) = "42" NUL, "-q" NUL, and an empty last piece.
  const std::string raw = std::string(
      "--list\0\x01\x03"
      "42\0-q\0",
      15);
  const ParseInput input =
      decode_parse_input(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
  EXPECT_EQ(input.args, (std::vector<std::string>{"fuzz", "--list", "-q", ""}));
  EXPECT_EQ(input.env.size(), 1U);
  EXPECT_EQ(input.env.at("VESK_TEST_SHUFFLE_SEED"), "42");
}

}  // namespace
}  // namespace vesk::fuzz
