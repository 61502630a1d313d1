// The identity of a thread as failure reports show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime {

/// The name this thread reports itself under; "<unnamed>" for a thread that has none.
[[nodiscard]] std::string_view current_thread_name() noexcept;

/// Names the calling thread (full name for reports; the OS name is its first 15 bytes).
void set_current_thread_name(std::string name);

namespace detail {
/// Sets only the name reports show (the main thread keeps its OS name, the program's name).
void set_report_thread_name(std::string name);
/// Names the calling thread like set_current_thread_name, keeping `name` by reference: it must
/// outlive the thread. Allocates nothing.
void set_current_thread_name_kept(std::string_view name) noexcept;
}  // namespace detail

/// Longest signal-safe copy of a thread's name, in bytes (one less, with its ending null).
inline constexpr std::size_t signal_safe_name_capacity = 64;

/// The calling thread's name, as a copy cut to fit signal_safe_name_capacity; safe in a signal
/// handler (the overflow line and crash reports use it).
[[nodiscard]] std::string_view signal_safe_thread_name() noexcept;

/// The operating system's identifier of the calling thread.
[[nodiscard]] std::uint64_t current_os_thread_id() noexcept;

}  // namespace vesk::runtime
