// UTF-8 decoding by the Unicode standard's rules: overlong forms, surrogates and code points
// above U+10FFFF are invalid, and an invalid sequence ends at its maximal invalid subpart.
#pragma once

#include <cstddef>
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

/// `bytes` with each maximal invalid subpart replaced by one U+FFFD.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace vesk::runtime
