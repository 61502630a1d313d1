// A thread's return addresses, taken where nothing may allocate or take a lock (a signal
// handler on a thread that may hold the allocator's lock), and named later, on a thread that may
// (symbolise_backtrace in backtrace.hpp). The unwinder reads only the stack and the unwind tables
// of the loaded objects; its one-time set-up is done ahead by prepare_return_addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::runtime {

/// Makes the unwinder ready for signal handlers: its first use sets up state of its own (and may
/// allocate). Call on an ordinary thread, before a handler may take addresses; cheap after that.
void prepare_return_addresses() noexcept;

/// Fills `into` with the calling thread's return addresses, innermost first, starting at the
/// caller of this function, and returns how many it took (at most `into.size()`). Each is one
/// byte into its call, except the frame a signal interrupted, which is given as it is (as
/// interrupted_address gives it). Signal-safe once prepared.
[[nodiscard]] std::size_t take_return_addresses(std::span<std::uintptr_t> into) noexcept;

/// Where a signal interrupted the thread, from the handler's context argument (0 where the
/// processor is not known). Signal-safe.
[[nodiscard]] std::uintptr_t interrupted_address(const void* signal_context) noexcept;

}  // namespace vesk::runtime
