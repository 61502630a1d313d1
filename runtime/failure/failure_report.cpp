#include "runtime/failure/failure_report.hpp"

#include <atomic>
#include <string>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/backtrace.hpp"
#include "runtime/failure/debugger_break.hpp"
#include "runtime/failure/thread_identity.hpp"
#include "runtime/failure/throw_addresses.hpp"
#include "vesk/failure_collector.hpp"

namespace vesk::runtime {

namespace {

// Belongs to the process, not to a run: only the very first report carries the note.
std::atomic<bool> note_pending{true};

std::string report_start() {
  return report_heading() + " panicked";
}

// The backtrace when one is asked for (of `thrown_at` when given), else the note on the first
// report only.
void write_report_end(std::span<const std::uintptr_t> thrown_at = {}) {
  const BacktraceStyle style = requested_backtrace_style();
  if (style != BacktraceStyle::Off) {
    write_standard(StandardStream::Error, thrown_at.empty()
                                              ? render_backtrace(style)
                                              : symbolise_backtrace(thrown_at, style));
    return;
  }
  if (note_pending.exchange(false, std::memory_order_relaxed)) {
    std::string note = "note: run with `";
    note += backtrace_variable;
    note += "=1` environment variable to display a backtrace\n";
    write_standard(StandardStream::Error, note);
  }
}

}  // namespace

std::string report_heading() {
  std::string text = "\nthread '";
  text += current_thread_name();
  text += "' (";
  text += std::to_string(current_os_thread_id());
  text += ")";
  return text;
}

void write_failure_report(const FailureValue& value, const std::source_location& location) {
  write_failure_report_at(value, location.file_name(), location.line(), location.column());
}

void report_unless_collected(const FailureValue& value, const std::source_location& location) {
  if (vesk::detail::collect_failure(value.report_message())) return;
  write_failure_report(value, location);
  break_at_failure();
}

void write_failure_report_at(const FailureValue& value, std::string_view file, std::uint64_t line,
                             std::uint64_t column) {
  // One write, so that a report of up to 512 bytes reaches a shared pipe in one piece.
  std::string text = report_start();
  if (!file.empty()) {  // A test registered without a source file has no place to name.
    text += " at ";
    text += file;
    text += ':';
    text += std::to_string(line);
    text += ':';
    text += std::to_string(column);
  }
  text += ":\n";
  text += value.report_message();
  text += '\n';
  write_standard(StandardStream::Error, text);
  write_report_end();
}

void write_exception_report(const FailureValue& value, std::string_view type_name) {
  std::string text = report_start();
  text += " with an uncaught exception of type `";
  text += type_name;
  text += "`:\n";
  text += value.report_message();
  text += '\n';
  write_standard(StandardStream::Error, text);
  // Called while the exception is handled: its backtrace is where it was thrown.
  write_report_end(current_exception_addresses());
}

[[gnu::noinline]] void call_with_backtrace_boundary(void (*function)(void*), void* context) {
  function(context);
  // Keeps the call from becoming a tail call, which would drop this frame from backtraces.
  asm volatile("" ::: "memory");
}

}  // namespace vesk::runtime
