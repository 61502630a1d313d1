// The seeded shuffle: a name-hashed Fisher-Yates walk whose every step is derived by SipHash.
#include "runner/control/shuffle.hpp"

#include <string>
#include <utility>

#include "runner/control/siphash.hpp"

namespace vesk::runner {
namespace {

void append_u64(std::string& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xffU));
}

// Mixing the names in makes the order depend on which tests were selected, not only on the seed.
std::uint64_t names_hash(std::span<const RegisteredTest> tests) {
  std::string bytes;
  append_u64(bytes, tests.size());
  for (const RegisteredTest& test : tests) {
    append_u64(bytes, 2);
    bytes += test.desc.name;
    bytes.push_back(static_cast<char>(0xff));
    append_u64(bytes, 0);
  }
  return siphash13(bytes);
}

}  // namespace

void shuffle_order(std::uint64_t seed, std::span<RegisteredTest> tests) {
  const std::uint64_t names = names_hash(tests);
  std::uint64_t state = seed;
  const std::size_t count = tests.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::string bytes;
    append_u64(bytes, state);
    append_u64(bytes, names);
    state = siphash13(bytes);
    const std::size_t other = i + static_cast<std::size_t>(state % (count - i));
    if (other != i) std::swap(tests[i], tests[other]);
  }
}

}  // namespace vesk::runner
