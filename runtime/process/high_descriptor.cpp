#include "runtime/process/high_descriptor.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace vesk::runtime {
namespace {

// High enough that a test would need this many files open at once to reach it, low enough that
// the kernel's descriptor table stays small.
constexpr rlim_t preferred_floor = 1000;

}  // namespace

int high_descriptor_floor() noexcept {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return static_cast<int>(preferred_floor);
  }
  // Half the limit leaves the other half to the test when the limit is small.
  return static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / 2, 3, preferred_floor));
}

int move_high(int fd) noexcept {
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, high_descriptor_floor());
  if (high < 0) return fd;
  ::close(fd);
  return high;
}

}  // namespace vesk::runtime
