// Replaying a saved fuzz corpus as an ordinary test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/text.hpp"

namespace vesk::test_support {

/// Runs `check` (bytes -> optional error text) over every file in `corpus`, failing the test for
/// each input it rejects; returns how many inputs were replayed.
template <typename Check>
std::size_t replay_corpus(const std::filesystem::path& corpus, Check&& check) {
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string text = read_file(entry.path());
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(check(bytes), std::nullopt) << entry.path();
    ++replayed;
  }
  return replayed;
}

}  // namespace vesk::test_support
