// SipHash-1-3 with a zero key: the hash behind the seeded shuffle, fixed so orders stay
// reproducible across builds and machines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::runner {

/// SipHash-1-3 under the 128-bit key of zeros, fed in pieces: the hash of the pieces' bytes
/// one after another, so a long input never has to be gathered in one place.
class SipHasher13 {
 public:
  /// Adds `bytes` after everything added so far.
  void update(std::string_view bytes) noexcept;
  /// The hash of every byte added (the hasher itself is left as it was).
  [[nodiscard]] std::uint64_t finish() const noexcept;

 private:
  struct State {
    // The key is zero, so the initial state is the bare constants.
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;
    void round() noexcept;
    void compress(std::uint64_t word) noexcept;
  };

  State state_;
  std::uint64_t tail_ = 0;  ///< Bytes not yet in a whole word, little-endian.
  std::size_t tail_size_ = 0;
  std::uint64_t length_ = 0;
};

/// SipHash-1-3 of `bytes` under the 128-bit key of zeros.
[[nodiscard]] std::uint64_t siphash13(std::string_view bytes) noexcept;

}  // namespace vesk::runner
