// The backtrace of another thread of the process, such as a test that hangs: that thread is sent
// a private real-time signal whose handler takes its return addresses alone (signal-safe, so a
// thread stopped inside the allocator answers too) into a room of this file's; the caller waits
// for them a bounded time and names them on its own thread. A thread that blocks the signal
// gives none: the caller goes on without it. An isolated test's process sends the addresses
// unnamed, and the runner names them (child_protocol.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

namespace vesk::runtime {

/// A thread's return addresses, innermost first, and the address the signal interrupted.
struct ThreadAddresses {
  std::span<const std::uintptr_t> addresses;
  std::uintptr_t interrupted = 0;
};

/// The return addresses of the thread whose pthread_self() is `thread_handle`, unnamed; none when
/// it gives none within `wait`. The same conditions as backtrace_of_thread; valid until the next
/// call of either.
[[nodiscard]] ThreadAddresses return_addresses_of_thread(std::uintptr_t thread_handle,
                                                         std::chrono::milliseconds wait);

/// The backtrace of the thread whose pthread_self() is `thread_handle` ("stack backtrace:" and
/// its frames, from the code the signal interrupted), or empty when it gives none within
/// `wait`. The thread must not have been joined. Not signal-safe; one call at a time. The text
/// stays valid until the next call.
[[nodiscard]] std::string_view backtrace_of_thread(std::uintptr_t thread_handle,
                                                   std::chrono::milliseconds wait);

}  // namespace vesk::runtime
