// The backtrace of another thread of the process, such as a test that hangs: that thread is sent
// a private real-time signal whose handler takes its return addresses alone (signal-safe, so a
// thread stopped inside the allocator answers too) into a room of this file's; the caller waits
// for them a bounded time and names them on its own thread. A thread that blocks the signal
// gives none: the caller goes on without it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace vesk::runtime {

/// The backtrace of the thread whose pthread_self() is `thread_handle` ("stack backtrace:" and
/// its frames, from the code the signal interrupted), or empty when it gives none within
/// `wait`. The thread must not have been joined. Not signal-safe; one call at a time. The text
/// stays valid until the next call.
[[nodiscard]] std::string_view backtrace_of_thread(std::uintptr_t thread_handle,
                                                   std::chrono::milliseconds wait);

}  // namespace vesk::runtime
