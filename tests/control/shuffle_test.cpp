// SipHash-1-3 and the seeded shuffle, checked against values computed independently.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vesk/test.hpp>

#include "runner/control/shuffle.hpp"
#include "runner/control/siphash.hpp"

namespace shuffle {
namespace {

using namespace vesk;
using namespace vesk::runner;

// Reference values from CPython, whose bytes hash is SipHash-1-3 under a zero key when hash
// randomisation is off:  PYTHONHASHSEED=0 python3 -c 'print(hash(b"abc") & (2**64-1))'
VESK_TEST(siphash13_matches_cpython_bytes_hash) {
  std::string counting;
  for (char c = 1; c <= 20; ++c) counting.push_back(c);
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"a", 4644417185603328019ULL},
      {"ab", 6148830537548944441ULL},
      {"abc", 13851880170939887858ULL},
      {"abcdefg", 7904145750247929094ULL},
      {"abcdefgh", 4574395652268504554ULL},
      {"abcdefghi", 17913969820989044453ULL},
      {"0123456789abcdef", 2108444454683020324ULL},
      {"0123456789abcdefghij", 14095073027765101786ULL},
      {counting, 17330328360910610146ULL},
      {std::string(13, '\xff'), 5945542033027473837ULL},
  };
  for (const auto& [bytes, hash] : cases) {
    auto note = vesk::context(bytes.size(), " bytes");
    vesk::expect_eq(siphash13(bytes), hash);
    // Fed in pieces, split anywhere (within a word, at a word's end, empty pieces): the same.
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
      auto split_note = vesk::context("split at ", split);
      SipHasher13 hasher;
      const std::string_view view = bytes;
      hasher.update(view.substr(0, split / 2));
      hasher.update(view.substr(split / 2, split - split / 2));
      hasher.update(view.substr(split));
      vesk::expect_eq(hasher.finish(), hash);
    }
  }
}

TestFnOutcome passes() {
  return TestFnOutcome::success();
}

std::vector<std::string> shuffled(std::uint64_t seed, const std::vector<std::string>& names) {
  std::vector<RegisteredTest> tests;
  for (const std::string& name : names) {
    RegisteredTest test;
    test.desc.name = name;
    test.body = &passes;
    tests.push_back(std::move(test));
  }
  shuffle_order(seed, tests);
  std::vector<std::string> order;
  for (const RegisteredTest& test : tests) order.push_back(test.desc.name);
  return order;
}

std::vector<std::string> ten_names(const std::vector<int>& order) {
  std::vector<std::string> names;
  for (const int i : order) names.push_back("shuffle::test_0" + std::to_string(i));
  return names;
}

// Expected orders come from this Python script, with H = CPython's bytes hash (run with
// PYTHONHASHSEED=0), following the definition byte for byte:
//   def shuffle(seed, names):
//       u64 = lambda v: struct.pack("<Q", v)
//       x = H(u64(len(names)) + b"".join(u64(2) + n.encode() + b"\xff" + u64(0) for n in names))
//       s = seed
//       for i in range(len(names)):
//           s = H(u64(s) + u64(x)); j = i + s % (len(names) - i)
//           names[i], names[j] = names[j], names[i]
VESK_TEST(order_matches_independently_computed_orders) {
  const std::vector<std::string> ten = ten_names({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  vesk::expect_eq(shuffled(0, ten), ten_names({9, 7, 4, 8, 2, 5, 1, 6, 0, 3}));
  vesk::expect_eq(shuffled(1, ten), ten_names({9, 8, 3, 6, 7, 2, 1, 5, 4, 0}));
  vesk::expect_eq(shuffled(42, ten), ten_names({9, 4, 2, 3, 6, 8, 0, 7, 1, 5}));
  vesk::expect_eq(shuffled(18446744073709551615ULL, ten),
                  ten_names({5, 6, 0, 4, 9, 2, 3, 8, 1, 7}));
  vesk::expect_eq(shuffled(7, {"a", "b", "c"}), (std::vector<std::string>{"c", "b", "a"}));
}

VESK_TEST(single_and_empty_lists_stay_as_they_are) {
  vesk::expect_eq(shuffled(123, {"tests::amp_block_layouts_are_bijections"}),
                  (std::vector<std::string>{"tests::amp_block_layouts_are_bijections"}));
  vesk::expect_eq(shuffled(123, {}), std::vector<std::string>{});
}

}  // namespace
}  // namespace shuffle
