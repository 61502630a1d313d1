// Glob patterns as the shells have them, matched by the C library's fnmatch(3) over characters,
// not bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk::runner {

/// Whether a filter is a glob: it holds `*` or `?`.
[[nodiscard]] bool is_glob(std::string_view pattern) noexcept;

/// A glob matched against whole names: `*` any text, `?` one character (of UTF-8), `[...]` one
/// of a set, `\` takes the next character as it is. No character is special to `*` (`::` and `/`
/// neither).
class GlobPattern {
 public:
  /// Raises a failure for a pattern of more different non-ASCII characters than max_wide.
  explicit GlobPattern(std::string_view pattern);

  [[nodiscard]] bool matches(std::string_view name) const;

  /// The most different non-ASCII characters a pattern may hold.
  static constexpr std::size_t max_wide = 63;

 private:
  [[nodiscard]] unsigned char byte_of(char32_t character) const noexcept;
  [[nodiscard]] std::string in_bytes(std::string_view text) const;

  std::string bytes_;           // The pattern, each of its characters one byte.
  std::vector<char32_t> wide_;  // Its non-ASCII characters, sorted, each once.
};

}  // namespace vesk::runner
