// UTF-8 decoding by the Unicode standard's rules: overlong forms, surrogates and code points
// above U+10FFFF are invalid, and an invalid sequence ends at its maximal invalid subpart.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vesk::runtime {

/// One step of decoding.
struct Utf8Step {
  char32_t code_point;  ///< The decoded character; U+FFFD for an invalid sequence.
  std::size_t length;   ///< Bytes consumed: the whole sequence, or its maximal invalid subpart.
  bool valid;           ///< False for an invalid sequence.
};

/// Decodes the sequence that starts at `at` (which must be inside `bytes`).
[[nodiscard]] Utf8Step decode_utf8_step(std::string_view bytes, std::size_t at) noexcept;

/// Whether `bytes` is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

/// Whether the invalid `step` decoded at `at` only ran out of bytes: a sequence begun well that
/// the bytes after `bytes` may still complete.
[[nodiscard]] inline bool ran_out(std::string_view bytes, std::size_t at, const Utf8Step& step) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  return !step.valid && at + step.length == bytes.size() && lead >= 0xC2 && lead <= 0xF4;
}

/// Decodes a text that arrives in pieces exactly as decode_utf8_lossy decodes the pieces joined.
/// `out.append(std::string_view)` gets runs of whole characters (views into the pieces where it
/// can) and one U+FFFD per invalid sequence; a character split between pieces is held back, at
/// most three bytes, until the next piece completes it. Nothing allocates.
class LossyUtf8Stream {
 public:
  template <typename Out>
  void feed(std::string_view piece, Out& out) {
    std::size_t at = held_ == 0 ? 0 : complete_held(piece, out);
    std::size_t run = at;
    while (at < piece.size()) {
      // ASCII, the common case, 32 bytes at a time (a shown output of 100 MB is read whole).
      if (at + 32 <= piece.size()) {
        std::uint64_t words[4];
        std::memcpy(words, piece.data() + at, sizeof words);
        if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0) {
          at += sizeof words;
          continue;
        }
      }
      if (at + 8 <= piece.size()) {  // Eight ASCII bytes at once.
        std::uint64_t word;
        std::memcpy(&word, piece.data() + at, sizeof word);
        if ((word & 0x8080808080808080ULL) == 0) {
          at += 8;
          continue;
        }
      }
      if (static_cast<unsigned char>(piece[at]) < 0x80) {
        ++at;
        continue;
      }
      const Utf8Step step = decode_utf8_step(piece, at);
      if (step.valid) {
        at += step.length;
        continue;
      }
      out.append(piece.substr(run, at - run));
      if (ran_out(piece, at, step)) {
        hold(piece.substr(at));
        return;
      }
      out.append(replacement);
      at += step.length;
      run = at;
    }
    out.append(piece.substr(run));
  }

  /// Ends the text: a character still held back was cut short.
  template <typename Out>
  void finish(Out& out) {
    if (held_ != 0) out.append(replacement);  // A begun sequence is one maximal invalid subpart.
    held_ = 0;
  }

 private:
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";

  void hold(std::string_view bytes) noexcept {
    std::memcpy(held_bytes_ + held_, bytes.data(), bytes.size());
    held_ += bytes.size();
  }

  /// Decodes the held character with the first bytes of `piece`; how many of them it used.
  template <typename Out>
  std::size_t complete_held(std::string_view piece, Out& out) {
    const std::size_t held = held_;
    const std::size_t taken = std::min(piece.size(), sizeof held_bytes_ - held);
    hold(piece.substr(0, taken));
    const std::string_view joined(held_bytes_, held_);
    const Utf8Step step = decode_utf8_step(joined, 0);
    if (ran_out(joined, 0, step)) return piece.size();  // Still short: all of it is held.
    held_ = 0;
    out.append(step.valid ? joined.substr(0, step.length) : replacement);
    return step.length - held;  // A held prefix was valid, so the step covers all of it.
  }

  char held_bytes_[4] = {};
  std::size_t held_ = 0;
};

/// `bytes` with each maximal invalid subpart replaced by one U+FFFD.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace vesk::runtime
