// Stopping in an attached debugger where a check fails (the runner's --break).
#pragma once

namespace vesk::runtime {

/// Whether failed checks and expectations stop in an attached debugger; the runner sets it for
/// the length of a run.
void set_break_on_failure(bool on) noexcept;

/// Whether the process is traced (TracerPid in /proc/self/status is not 0): a debugger, as a
/// rule.
[[nodiscard]] bool debugger_attached() noexcept;

/// When asked for and a debugger is attached: raises SIGTRAP on the calling thread, so the
/// debugger stops with the failed check's frames on the stack; otherwise nothing. Called once
/// the failure is reported, before it unwinds.
void break_at_failure() noexcept;

}  // namespace vesk::runtime
