// The seeded shuffle: a name-hashed Fisher-Yates walk whose every step is derived by SipHash.
#include "runner/control/shuffle.hpp"

#include <array>

#include "runner/control/siphash.hpp"

namespace vesk::runner {
namespace {

void put_u64(char* bytes, std::uint64_t value) noexcept {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xffU);
}

void add_u64(SipHasher13& hasher, std::uint64_t value) noexcept {
  std::array<char, 8> bytes{};
  put_u64(bytes.data(), value);
  hasher.update({bytes.data(), bytes.size()});
}

}  // namespace

// Mixing the names in makes the order depend on which tests were selected, not only on the seed.
ShuffleNamesHash::ShuffleNamesHash(std::size_t count) {
  add_u64(hasher_, count);
}

void ShuffleNamesHash::add(std::string_view name) {
  add_u64(hasher_, 2);
  hasher_.update(name);
  hasher_.update("\xff");
  add_u64(hasher_, 0);
}

std::uint64_t ShuffleNamesHash::finish() const noexcept {
  return hasher_.finish();
}

std::size_t shuffle_step(std::uint64_t& state, std::uint64_t names_hash, std::size_t i,
                         std::size_t count) noexcept {
  std::array<char, 16> bytes{};
  put_u64(bytes.data(), state);
  put_u64(bytes.data() + 8, names_hash);
  state = siphash13({bytes.data(), bytes.size()});
  return i + static_cast<std::size_t>(state % (count - i));
}

void shuffle_order(std::uint64_t seed, std::span<RegisteredTest> tests) {
  shuffle_order(seed, tests,
                [](const RegisteredTest& test) -> std::string_view { return test.desc.name; });
}

}  // namespace vesk::runner
