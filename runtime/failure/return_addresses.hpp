// A thread's return addresses, taken where nothing may allocate or take a lock (a signal
// handler on a thread that may hold the allocator's lock), and named later, on a thread that may
// (symbolise_backtrace in backtrace.hpp). The unwinder reads only the stack and the unwind tables
// of the loaded objects; its one-time set-up is done ahead by prepare_return_addresses.
//
// Another process of the same executable (an isolated test's child) loads its objects at other
// addresses: it sends each address as its object and the offset there (object_address), and the
// process that names them first moves them to its own loads (address_in_this_process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

/// An address as the object it lies in and the offset there from the object's load address.
struct ObjectAddress {
  /// The object's path as the loader holds it: "" for the executable, null where no loaded
  /// object holds the address (then `offset` is the address itself). Valid while it is loaded.
  const char* object = nullptr;
  std::uintptr_t offset = 0;
};

/// Which loaded object holds `address`, and where in it. Signal-safe.
[[nodiscard]] ObjectAddress object_address(std::uintptr_t address) noexcept;

/// The address in this process of `offset` into the object loaded from `object` ("" for the
/// executable), or 0 when no such object is loaded. Not signal-safe.
[[nodiscard]] std::uintptr_t address_in_this_process(std::string_view object,
                                                     std::uintptr_t offset);

}  // namespace vesk::runtime
