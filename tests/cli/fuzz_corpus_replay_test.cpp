// Replays the saved parse_run_options fuzz corpus as an ordinary test.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "fuzz/parse_run_options_target.hpp"
#include "tests/support/corpus.hpp"

namespace parse_run_options_corpus {
namespace {

using namespace vesk;
using namespace vesk::fuzz;

VESK_TEST(every_input_keeps_the_invariants) {
  const std::size_t replayed =
      test_support::replay_corpus(VESK_SOURCE_DIR "/fuzz/corpus/parse_run_options",
                                  [](const auto& bytes) { return check_parse_run_options(bytes); });
  vesk::expect_ge(replayed, 10U, "the saved corpus is missing");
}

VESK_TEST(inputs_decode_into_arguments_and_variables) {
  // "--list" NUL, variable 3 (the shuffle seed) = "42" NUL, "-q" NUL, and an empty last piece.
  const std::string raw = std::string(
      "--list\0\x01\x03"
      "42\0-q\0",
      15);
  const ParseInput input =
      decode_parse_input(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
  vesk::expect_eq(input.args, (std::vector<std::string>{"fuzz", "--list", "-q", ""}));
  vesk::expect_eq(input.env.size(), 1U);
  vesk::expect_eq(input.env.at("VESK_TEST_SHUFFLE_SEED"), "42");
}

}  // namespace
}  // namespace parse_run_options_corpus
