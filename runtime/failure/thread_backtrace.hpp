// The backtrace of another thread of the process, such as a test that hangs: that thread is sent
// a private real-time signal whose handler renders its own backtrace (render_backtrace) into a
// room of this file's, and the caller waits for it a bounded time. A thread that blocks the
// signal, or that hangs in a way that keeps the handler from finishing (holding the allocator's
// or the backtrace code's lock), gives none: the caller goes on without it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace vesk::runtime {

/// The backtrace of the thread whose pthread_self() is `thread_handle` ("stack backtrace:" and
/// its frames, from the code the signal interrupted), or empty when it gives none within
/// `wait`. The thread must not have been joined. Not signal-safe; one call at a time. The text
/// stays valid for the rest of the process.
[[nodiscard]] std::string_view backtrace_of_thread(std::uintptr_t thread_handle,
                                                   std::chrono::milliseconds wait);

}  // namespace vesk::runtime
