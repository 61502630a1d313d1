// Stack backtraces for failure reports, symbolised from the executable's debug information.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vesk::runtime {

/// Name of the environment variable that asks for backtraces in failure reports.
inline constexpr const char* backtrace_variable = "VESK_BACKTRACE";

enum class BacktraceStyle { Off, Short, Full };

/// The style the backtrace variable asks for: unset or "0" is Off, "full" is Full, else Short.
[[nodiscard]] BacktraceStyle requested_backtrace_style();

/// Reads the executable's debug information now, when the backtrace variable asks for
/// backtraces, so that tests failing at once on many threads do not race to read it.
void prepare_backtraces();

/// The calling thread's backtrace, "stack backtrace:" and one entry per frame. The short style
/// leaves out the runtime's own frames and everything below the backtrace boundary.
[[nodiscard]] std::string render_backtrace(BacktraceStyle style);

/// The backtrace of return addresses taken earlier in this process (take_return_addresses in
/// return_addresses.hpp, maybe in a signal handler of another thread), rendered as
/// render_backtrace renders the calling thread's; given the address the signal interrupted, the
/// short style starts at that frame. Not signal-safe: it reads debug information and allocates.
[[nodiscard]] std::string symbolise_backtrace(std::span<const std::uintptr_t> addresses,
                                              BacktraceStyle style,
                                              std::uintptr_t interrupted_pc = 0);

}  // namespace vesk::runtime
