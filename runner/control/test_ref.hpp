// A registered test descriptor as a run sees it, without copying it.
#pragma once

#include <string>
#include <utility>

#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// Refers to a descriptor that outlives the run (registered descriptors live for the whole
/// process). The two facts a run may change, the ignore flag (selection clears it when ignored
/// tests are asked for) and the name alignment (measured benchmarks are padded), travel beside
/// the pointer instead of in a copy.
class TestRef {
 public:
  TestRef() = default;
  /// Refers to `desc` as it is; implicit, since a descriptor is its own view.
  TestRef(const TestDescriptor& desc) noexcept  // NOLINT(google-explicit-constructor)
      : desc_(&desc), ignore_(desc.ignore), name_alignment_(desc.name_alignment) {}
  /// A temporary would not outlive the reference.
  TestRef(const TestDescriptor&&) = delete;
  /// Refers to `desc`, with the run's ignore flag and alignment.
  TestRef(const TestDescriptor& desc, bool ignore, NameAlignment name_alignment) noexcept
      : desc_(&desc), ignore_(ignore), name_alignment_(name_alignment) {}

  /// Whether it refers to a descriptor (a default-made one does not).
  [[nodiscard]] bool is_set() const noexcept { return desc_ != nullptr; }
  /// The descriptor referred to, with its registered ignore flag and alignment.
  [[nodiscard]] const TestDescriptor& registered() const noexcept { return *desc_; }
  /// The test's full name.
  [[nodiscard]] const std::string& name() const noexcept { return desc_->name; }
  /// The ignore flag in this run.
  [[nodiscard]] bool ignore() const noexcept { return ignore_; }
  /// The name alignment in this run.
  [[nodiscard]] NameAlignment name_alignment() const noexcept { return name_alignment_; }

  /// Calls `visit` with the descriptor as this run sees it: the registered one when the two facts
  /// match it, else a copy that lives for the call only.
  template <typename Visit>
  decltype(auto) visit(Visit&& visit) const {
    if (ignore_ == desc_->ignore && name_alignment_ == desc_->name_alignment) return visit(*desc_);
    TestDescriptor copy = *desc_;
    copy.ignore = ignore_;
    copy.name_alignment = name_alignment_;
    return visit(std::as_const(copy));
  }

  /// Equal when the descriptors as seen by the run are equal.
  friend bool operator==(const TestRef& a, const TestRef& b) {
    return a.ignore_ == b.ignore_ && a.name_alignment_ == b.name_alignment_ &&
           (a.desc_ == b.desc_ ||
            (a.desc_ != nullptr && b.desc_ != nullptr && a.visit([&](const TestDescriptor& left) {
              return b.visit([&](const TestDescriptor& right) { return left == right; });
            })));
  }

 private:
  const TestDescriptor* desc_ = nullptr;
  bool ignore_ = false;
  NameAlignment name_alignment_ = NameAlignment::Unpadded;
};

}  // namespace vesk::runner
