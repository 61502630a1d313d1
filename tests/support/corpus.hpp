// Replaying a saved fuzz corpus as an ordinary test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/text.hpp"
#include "vesk/expect.hpp"

namespace vesk::test_support {

/// Runs `check` (bytes -> optional error text) over every file in `corpus`, failing the test for
/// each input it rejects; returns how many inputs were replayed.
template <typename Check>
std::size_t replay_corpus(const std::filesystem::path& corpus, Check&& check) {
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string text = read_file(entry.path());
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const std::optional<std::string> error = check(bytes);
    expect_eq(error.value_or(""), "", entry.path().string());
    ++replayed;
  }
  return replayed;
}

}  // namespace vesk::test_support
