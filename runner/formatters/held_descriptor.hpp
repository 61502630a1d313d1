// A descriptor the runner opened for a report, and the file it was opened on: a test may close
// it (closefrom, a loop over descriptors) and open a file of its own that gets the same number,
// and a report must never be written into that file.
#pragma once

#include <sys/types.h>

#include <optional>

#include "runner/io_result.hpp"

namespace vesk::runner {

/// The file a descriptor refers to: its device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// The file `fd` refers to now; none when it is not open. Async-signal-safe.
[[nodiscard]] std::optional<FileIdentity> identity_of(int fd) noexcept;

/// A descriptor number and the file it referred to when it was taken.
class HeldDescriptor {
 public:
  /// Takes note of the file `fd` refers to now; a descriptor that is not open is never checked.
  explicit HeldDescriptor(int fd) noexcept;

  [[nodiscard]] int fd() const noexcept { return fd_; }
  /// Whether the descriptor still refers to that file. Async-signal-safe.
  [[nodiscard]] bool still_held() const noexcept;
  /// The descriptor, or -1 once it refers to another file (or none): what the crash path writes to.
  [[nodiscard]] int fd_if_held() const noexcept { return still_held() ? fd_ : -1; }
  /// Done while the descriptor is held; the error that ends the report once it is not.
  [[nodiscard]] Status check() const;

 private:
  int fd_;
  std::optional<FileIdentity> identity_;
};

}  // namespace vesk::runner
