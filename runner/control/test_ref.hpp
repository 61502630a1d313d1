// A registered test descriptor as a run sees it, without copying it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// The marker a repeated run gives each run of a test, after its name: " (repeat 2/3)". Made
/// without allocating, so the crash path writes it too.
class RepeatSuffix {
 public:
  RepeatSuffix(std::uint32_t index, std::uint32_t count) noexcept;
  [[nodiscard]] std::string_view view() const noexcept { return {text_.data(), size_}; }

 private:
  std::array<char, 40> text_{};
  std::size_t size_ = 0;
};

/// Refers to a descriptor that outlives the run (registered descriptors live for the whole
/// process). The facts a run may change, the ignore flag (selection clears it when ignored tests
/// are asked for), the name alignment (measured benchmarks are padded) and the repetition
/// (--repeat, --until-fail), travel beside the pointer instead of in a copy.
class TestRef {
 public:
  TestRef() = default;
  /// Refers to `desc` as it is; implicit, since a descriptor is its own view.
  TestRef(const TestDescriptor& desc) noexcept  // NOLINT(google-explicit-constructor)
      : desc_(&desc), name_alignment_(desc.name_alignment), ignore_(desc.ignore) {}
  /// A temporary would not outlive the reference.
  TestRef(const TestDescriptor&&) = delete;
  /// Refers to `desc`, with the run's ignore flag and alignment.
  TestRef(const TestDescriptor& desc, bool ignore, NameAlignment name_alignment) noexcept
      : desc_(&desc),
        name_alignment_(name_alignment),
        ignore_(ignore),
        as_registered_(ignore == desc.ignore && name_alignment == desc.name_alignment) {}

  /// The largest repetition count a reference holds.
  static constexpr std::uint32_t most_repeats = (1U << 24) - 1;

  /// The same test as the run `index` of `count` (1-based; count <= most_repeats).
  [[nodiscard]] TestRef repeated(std::uint32_t index, std::uint32_t count) const noexcept {
    TestRef copy = *this;
    copy.repeat_index_ = index & most_repeats;
    copy.repeat_count_ = count & most_repeats;
    copy.as_registered_ = copy.as_registered_ && index == 0;
    return copy;
  }
  /// Which run of the test this is, 1-based; 0 in a run that does not repeat.
  [[nodiscard]] std::uint32_t repeat_index() const noexcept {
    return static_cast<std::uint32_t>(repeat_index_);
  }
  /// What follows the name in reports: " (repeat 2/3)", or nothing.
  [[nodiscard]] RepeatSuffix repeat_suffix() const noexcept {
    return {repeat_index(), static_cast<std::uint32_t>(repeat_count_)};
  }

  /// Whether it refers to a descriptor (a default-made one does not).
  [[nodiscard]] bool is_set() const noexcept { return desc_ != nullptr; }
  /// The descriptor referred to, with its registered ignore flag and alignment.
  [[nodiscard]] const TestDescriptor& registered() const noexcept { return *desc_; }
  /// The test's full name as registered (what launches, threads and directories go by; reports
  /// add repeat_suffix).
  [[nodiscard]] const std::string& name() const noexcept { return desc_->name; }
  /// The ignore flag in this run.
  [[nodiscard]] bool ignore() const noexcept { return ignore_; }
  /// The name alignment in this run.
  [[nodiscard]] NameAlignment name_alignment() const noexcept { return name_alignment_; }

  /// Calls `visit` with the descriptor as this run sees it: the registered one when the facts
  /// match it, else a copy that lives for the call only (a repeated run's names its repetition).
  template <typename Visit>
  decltype(auto) visit(Visit&& visit) const {
    if (as_registered_) return visit(*desc_);
    TestDescriptor copy = *desc_;
    copy.ignore = ignore_;
    copy.name_alignment = name_alignment_;
    copy.name += repeat_suffix().view();
    return visit(std::as_const(copy));
  }

  /// Equal when the descriptors as seen by the run are equal.
  friend bool operator==(const TestRef& a, const TestRef& b) {
    return a.ignore_ == b.ignore_ && a.name_alignment_ == b.name_alignment_ &&
           a.repeat_index_ == b.repeat_index_ && a.repeat_count_ == b.repeat_count_ &&
           (a.desc_ == b.desc_ ||
            (a.desc_ != nullptr && b.desc_ != nullptr && a.visit([&](const TestDescriptor& left) {
              return b.visit([&](const TestDescriptor& right) { return left == right; });
            })));
  }

 private:
  const TestDescriptor* desc_ = nullptr;
  NameAlignment name_alignment_ = NameAlignment::Unpadded;
  // The rest in the one word after the pointer: a reference stays two words, as a run copies it
  // several times per test.
  std::uint64_t ignore_ : 1 = false;
  /// The descriptor as registered is the one the run sees: visit needs no copy, and tells so by
  /// this bit alone.
  std::uint64_t as_registered_ : 1 = true;
  std::uint64_t repeat_index_ : 24 = 0;
  std::uint64_t repeat_count_ : 24 = 0;
};

static_assert(sizeof(TestRef) == 2 * sizeof(void*) || sizeof(void*) != 8);

inline RepeatSuffix::RepeatSuffix(std::uint32_t index, std::uint32_t count) noexcept {
  if (index == 0) return;
  auto put = [this](std::string_view text) {
    for (const char c : text) text_[size_++] = c;
  };
  auto put_number = [this](std::uint32_t value) {
    std::array<char, 10> digits{};
    std::size_t length = 0;
    do {
      digits[length++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (length != 0) text_[size_++] = digits[--length];
  };
  put(" (repeat ");
  put_number(index);
  put("/");
  put_number(count);
  put(")");
}

}  // namespace vesk::runner
