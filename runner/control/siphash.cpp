/*
 * Computes SipHash-1-3 incrementally: update packs bytes into 64-bit words and compresses each
 * full one, and finish mixes in the remainder and the length, so how the input is split between
 * updates does not change the hash.
 */
#include "runner/control/siphash.hpp"

#include <bit>

namespace vesk::runner {

void SipHasher13::State::round() noexcept {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

void SipHasher13::State::compress(std::uint64_t word) noexcept {
  v3 ^= word;
  round();
  v0 ^= word;
}

void SipHasher13::update(std::string_view bytes) noexcept {
  length_ += bytes.size();
  for (const char byte : bytes) {
    // Little-endian: the first byte lands in the lowest bits. The unsigned cast keeps bytes above
    // 0x7f from sign-extending over their neighbours.
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(byte)) << (8 * tail_size_);
    if (++tail_size_ == 8) {
      state_.compress(tail_);
      tail_ = 0;
      tail_size_ = 0;
    }
  }
}

std::uint64_t SipHasher13::finish() const noexcept {
  // Works on a copy, so more bytes can be added afterwards.
  State state = state_;
  // At most seven bytes wait in the tail, leaving the top byte free for the length modulo 256.
  state.compress(tail_ | (length_ << 56));
  state.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::uint64_t siphash13(std::string_view bytes) noexcept {
  SipHasher13 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace vesk::runner
