// Telling whether a report's descriptor still refers to the file it was opened on.
#include "runner/formatters/held_descriptor.hpp"

#include <sys/stat.h>

#include <string>

namespace vesk::runner {

std::optional<FileIdentity> identity_of(int fd) noexcept {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

HeldDescriptor::HeldDescriptor(int fd) noexcept : fd_(fd), identity_(identity_of(fd)) {}

bool HeldDescriptor::still_held() const noexcept {
  // A descriptor that had no identity at the start counts as held. Otherwise device and inode must
  // both match: once descriptor 5 is closed, fstat fails and the empty result differs from the
  // stored identity, as does that of another file.
  return !identity_ || identity_of(fd_) == identity_;
}

Status HeldDescriptor::check() const {
  if (still_held()) return ok_status();
  return IoError{"the report's descriptor " + std::to_string(fd_) +
                 " no longer refers to the file it was opened on (a test closed it, or put "
                 "another file in its place); the report cannot go on"};
}

}  // namespace vesk::runner
