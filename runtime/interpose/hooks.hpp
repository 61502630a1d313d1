// What the runtime does when a stand-in is called: declared here, where the stand-ins call them,
// and defined by the part of the runtime each concerns (capture, threads, process), so that this
// folder depends on no other part of the runtime.
#pragma once

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string_view>

namespace vesk::runtime::interpose {

// Stdio (capture/stdio_capture.cpp). Each answers nullopt or false for a call it leaves to the
// next definition: one not on the routed stdout or stderr, or (narrow text) one by a thread
// without a capture buffer, or one the buffer could not take.

/// The checking flag of a call made through printf and its kind, which ask for no checks.
constexpr int unchecked = -1;

/// Formats a call on `file` into the calling thread's capture buffer; the count to answer.
/// `flag` is the checking forms' (__printf_chk) flag, or unchecked; a format the C library would
/// check is left to it.
std::optional<int> capture_formatted(std::FILE* file, int flag, const char* format,
                                     va_list arguments) noexcept;
/// Appends `first` then `second` to the calling thread's capture buffer, as one piece.
bool capture_text(std::FILE* file, std::string_view first, std::string_view second = {}) noexcept;
/// Formats wide text for the routed `file` and routes it; the count to answer (-1 on failure).
/// `flag` as for capture_formatted.
std::optional<int> route_wide_formatted(std::FILE* file, int flag, const wchar_t* format,
                                        va_list arguments);
/// Routes wide text written to the routed `file`; whether it was written.
std::optional<bool> route_wide_text(std::FILE* file, std::wstring_view text) noexcept;

/// A conversion of the program's own was registered with the C library: from now on the C library
/// formats every printf on the routed streams, so that its conversions apply and may print.
void conversions_registered() noexcept;

// The routed streams themselves (capture/stream_routing.cpp).

/// When `file` is a routed stdout or stderr, the C library's own stream it stands for, which from
/// now on is the process's stdout or stderr again, uncaptured: freopen and fclose act on it, as
/// in a program that never routed. Null for any other stream.
std::FILE* release_standard_stream(std::FILE* file) noexcept;
/// Whether `file` is a routed stdout or stderr, which keeps no buffer whatever is asked.
bool is_routed_stream(std::FILE* file) noexcept;

// Held-back standard output (capture/held_output.cpp).

/// Before a write(2) to descriptor 1 or 2: what the calling thread holds back goes out first.
void before_standard_write() noexcept;
/// Before fflush(file): for a routed stream, what the calling thread holds back goes out; for
/// null, what every thread holds.
void before_flush(std::FILE* file) noexcept;

// Threads (threads/program_threads.cpp).

/// Creates a thread the program asked for, which inherits its creator's routing and, made with
/// the default attributes, the generous guard; pthread_create's answer.
int create_program_thread(pthread_t* thread, const pthread_attr_t* attributes,
                          void* (*start)(void*), void* argument) noexcept;

// The process's end (process/fatal_signals.cpp). Each returns when no run is in progress in this
// process; otherwise it completes the reports and ends the process with status 101.

/// Before an exec that would replace the process by `program`.
void before_exec(const char* program) noexcept;
/// Before std::quick_exit(status).
void before_quick_exit(int status) noexcept;
/// Before _exit(status) or _Exit(status).
void before_immediate_exit(int status) noexcept;

}  // namespace vesk::runtime::interpose
