// Return addresses sent from one process of an executable to another (a timed-out isolated
// test's to the runner): each as the loaded object that holds it and the offset there, since the
// other process loads the same objects at other addresses. Written in a signal handler, named by
// the receiver as it names its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runtime {

/// A thread's return addresses, innermost first, and the address the signal interrupted.
struct ThreadAddresses {
  std::span<const std::uintptr_t> addresses;
  std::uintptr_t interrupted = 0;
};

/// Writes the payload of a backtrace record into `into`: `taken`'s addresses as their objects and
/// the offsets there, which the runner, another process of the same executable, moves to its own
/// loads. Returns its length; the outermost frames that do not fit are left out. Signal-safe.
[[nodiscard]] std::size_t encode_return_addresses(const ThreadAddresses& taken,
                                                  std::span<char> into) noexcept;

/// The backtrace a backtrace record's payload names, as a hung test's in one process reads; empty
/// when the payload holds no address.
[[nodiscard]] std::string name_return_addresses(std::string_view payload);

}  // namespace vesk::runtime
