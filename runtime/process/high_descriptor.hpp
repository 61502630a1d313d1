// Descriptors the runner keeps for itself (a report, the result channel of a child) live above
// the numbers a program's own files get: open() takes the lowest free number, so a test's files
// and its stray writes to a number it never opened (3, 4, ...) land low and never reach them.
#pragma once

namespace vesk::runtime {

/// The lowest number the runner's own descriptors take: well above what tests open, within the
/// process's descriptor limit.
[[nodiscard]] int high_descriptor_floor() noexcept;

/// A close-on-exec duplicate of `fd` at or above the floor; `fd` itself is closed. When no such
/// number is free, `fd` is returned as it is.
[[nodiscard]] int move_high(int fd) noexcept;

}  // namespace vesk::runtime
