// The seeded shuffle: a name-hashed Fisher-Yates walk whose every step is derived by SipHash.
#include "runner/control/shuffle.hpp"

#include <array>

#include "runner/control/siphash.hpp"

namespace vesk::runner {
namespace {

void append_u64(std::string& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xffU));
}

void put_u64(char* bytes, std::uint64_t value) noexcept {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xffU);
}

}  // namespace

// Mixing the names in makes the order depend on which tests were selected, not only on the seed.
ShuffleNamesHash::ShuffleNamesHash(std::size_t count) {
  append_u64(bytes_, count);
}

void ShuffleNamesHash::add(std::string_view name) {
  append_u64(bytes_, 2);
  bytes_ += name;
  bytes_.push_back(static_cast<char>(0xff));
  append_u64(bytes_, 0);
}

std::uint64_t ShuffleNamesHash::finish() const noexcept {
  return siphash13(bytes_);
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
