// A text the library owns: what the checks build their messages in, so that a test source needs
// no <string> of its own (which would double the time a one-test file takes to compile).
#pragma once

#include <cstddef>
#include <string_view>

namespace vesk::detail {

/// A growable text whose storage the library allocates and frees.
class Text {
 public:
  Text() noexcept = default;
  Text(std::string_view text) { append(text); }             // NOLINT: as a string is.
  Text(const char* text) : Text(std::string_view(text)) {}  // NOLINT
  Text(const Text& other) : Text(other.view()) {}
  Text(Text&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Text& operator=(Text other) noexcept {
    swap(other);
    return *this;
  }
  ~Text() { release(data_); }

  void append(std::string_view text);
  Text& operator+=(std::string_view text) {
    append(text);
    return *this;
  }
  Text& operator+=(const char* text) {
    append(std::string_view(text));
    return *this;
  }
  Text& operator+=(char byte) {
    append(std::string_view(&byte, 1));
    return *this;
  }
  Text& operator+=(const Text& text) {
    append(text.view());
    return *this;
  }
  friend Text operator+(Text left, std::string_view right) {
    left.append(right);
    return left;
  }

  [[nodiscard]] std::string_view view() const noexcept { return {data_, size_}; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

 private:
  static void release(char* data) noexcept;
  void swap(Text& other) noexcept {
    char* data = data_;
    const std::size_t size = size_;
    const std::size_t capacity = capacity_;
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = data;
    other.size_ = size;
    other.capacity_ = capacity;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vesk::detail
