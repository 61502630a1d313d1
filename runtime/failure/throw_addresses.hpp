// Where an exception was thrown: with backtraces asked for, each throw on a thread keeps its
// return addresses, so that the report of an exception a test did not catch shows the frames
// that threw it rather than the runner's frame that caught it.
#pragma once

#include <cstdint>
#include <span>

namespace vesk::runtime {

/// The return addresses kept when the exception the calling thread is handling was thrown
/// (innermost first, from the throwing function's frame on); empty when none were kept: no
/// backtrace was asked for then, the exception was thrown on another thread, or the C++
/// runtime is linked into the executable statically, where its own throw cannot be stood in for.
[[nodiscard]] std::span<const std::uintptr_t> current_exception_addresses() noexcept;

}  // namespace vesk::runtime
