/*
 * Grows a byte buffer with realloc and releases it with free.
 */
#include "vesk/text.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vesk::detail {

void Text::append(std::string_view text) {
  if (text.empty()) return;
  if (size_ + text.size() > capacity_) {
    // Doubles from at least 32: 40 bytes into an empty buffer give 64.
    std::size_t capacity = capacity_ < 32 ? 32 : capacity_ * 2;
    while (capacity < size_ + text.size()) capacity *= 2;
    // Kept apart from data_, which still owns the old block if realloc fails.
    auto* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
}

void Text::release(char* data) noexcept {
  std::free(data);
}

}  // namespace vesk::detail
