#include "runtime/failure/backtrace.hpp"

#include <backtrace.h>
#include <cxxabi.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "runtime/failure/return_addresses.hpp"

namespace vesk::runtime {

namespace {

struct Frame {
  std::uintptr_t pc = 0;
  std::string function;
  std::string file;
  int line = 0;
};

constexpr std::string_view runtime_prefix = "vesk::runtime::";
// The runtime's raising functions are public (vesk::raise_failure, raise_failure_value) or the
// checks' (vesk::detail::fail, the one every failed check raises through): without debug
// information their names alone tell that they are the runtime's.
constexpr std::string_view raising_prefixes[] = {"vesk::raise_failure", "vesk::detail::fail("};
constexpr std::string_view runtime_directory = "runtime/";
constexpr std::string_view boundary_prefix = "vesk::runtime::call_with_backtrace_boundary";
// The outermost functions of the runtime's raising path; the short form starts below them.
constexpr std::string_view report_prefixes[] = {"vesk::runtime::write_failure_report",
                                                "vesk::runtime::write_exception_report"};
// Frames a backtrace of the calling thread keeps at most.
constexpr std::size_t frame_limit = 1024;

// Missing debug information is not worth a message: frames then show without names.
void ignore_error(void* /*data*/, const char* /*message*/, int /*errnum*/) {}

// libbacktrace reads the debug information lazily, on the first lookup, and its threaded mode
// leaves that reading to race between threads (under TSan the racing threads even wedge in the
// loader's lock). Every call into it therefore holds this lock.
std::mutex& backtrace_lock() {
  static std::mutex lock;
  return lock;
}

int ignore_line(void* /*data*/, std::uintptr_t /*pc*/, const char* /*file*/, int /*line*/,
                const char* /*function*/) {
  return 0;
}

// Callers hold backtrace_lock.
backtrace_state* shared_state() {
  static backtrace_state* const state = [] {
    backtrace_state* created = backtrace_create_state(nullptr, 1, &ignore_error, nullptr);
    // One lookup reads the debug information now rather than in the first failing test.
    if (created != nullptr) {
      backtrace_pcinfo(created, reinterpret_cast<std::uintptr_t>(&ignore_line), &ignore_line,
                       &ignore_error, nullptr);
    }
    return created;
  }();
  return state;
}

std::string demangle(const char* name) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

void take_symbol(void* data, std::uintptr_t /*pc*/, const char* name, std::uintptr_t /*value*/,
                 std::uintptr_t /*size*/) {
  if (name != nullptr) *static_cast<std::string*>(data) = demangle(name);
}

// A file as the debug information names it. clang names the main file relative to the compilation
// directory, which a build that maps that directory to "." gives as "./path": the path alone.
std::string source_file(const char* file) {
  std::string_view path = file != nullptr ? file : "";
  if (path.starts_with("./")) path.remove_prefix(2);
  return std::string(path);
}

int take_frame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  Frame frame{pc, {}, source_file(file), line};
  if (function != nullptr) {
    frame.function = demangle(function);
  } else {
    backtrace_syminfo(shared_state(), pc, &take_symbol, &ignore_error, &frame.function);
  }
  static_cast<std::vector<Frame>*>(data)->push_back(std::move(frame));
  return 0;
}

// Local functions and lambdas carry no qualified name, so the source file decides as well.
bool in_runtime(const Frame& frame) {
  for (const std::string_view prefix : raising_prefixes) {
    if (frame.function.starts_with(prefix)) return true;
  }
  return frame.function.starts_with(runtime_prefix) || frame.file.starts_with(runtime_directory);
}

bool is_report_frame(const Frame& frame) {
  for (const std::string_view prefix : report_prefixes) {
    if (frame.function.starts_with(prefix)) return true;
  }
  return false;
}

// From the code that raised (below the report and the runtime's raising helpers) up to the
// boundary frame, without the runtime's trampolines just above the boundary.
// A handler's backtrace starts at the interrupted frame, whose address the unwinder gives as it
// is (other frames' addresses are one byte into their call).
std::pair<std::size_t, std::size_t> short_range(const std::vector<Frame>& frames,
                                                std::uintptr_t interrupted_pc) {
  std::size_t end = 0;
  while (end < frames.size() && !frames[end].function.starts_with(boundary_prefix)) ++end;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (is_report_frame(frames[i])) begin = i + 1;
  }
  for (std::size_t i = 0; interrupted_pc != 0 && i < end; ++i) {
    if (frames[i].pc == interrupted_pc) return {i, end};
  }
  while (begin < end && in_runtime(frames[begin])) ++begin;
  while (end > begin && in_runtime(frames[end - 1])) --end;
  return {begin, end};
}

void append_frame(std::string& out, std::size_t index, const Frame& frame, bool with_address) {
  char prefix[64];
  if (with_address) {
    std::snprintf(prefix, sizeof prefix, "%4zu: 0x%016" PRIxPTR " - ", index, frame.pc);
  } else {
    std::snprintf(prefix, sizeof prefix, "%4zu: ", index);
  }
  out += prefix;
  out += frame.function.empty() ? "<unknown>" : frame.function;
  out += '\n';
  if (frame.file.empty()) return;
  out += "             at ";
  out += frame.file;
  out += ':';
  out += std::to_string(frame.line);
  out += '\n';
}

}  // namespace

BacktraceStyle requested_backtrace_style() {
  const char* value = std::getenv(backtrace_variable);
  if (value == nullptr || std::string_view(value) == "0") return BacktraceStyle::Off;
  if (std::string_view(value) == "full") return BacktraceStyle::Full;
  return BacktraceStyle::Short;
}

BacktraceStyle hang_backtrace_style() {
  return requested_backtrace_style() == BacktraceStyle::Full ? BacktraceStyle::Full
                                                             : BacktraceStyle::Short;
}

void prepare_backtraces() {
  if (requested_backtrace_style() == BacktraceStyle::Off) return;
  const std::lock_guard lock(backtrace_lock());
  static_cast<void>(shared_state());
}

std::string symbolise_backtrace(std::span<const std::uintptr_t> addresses, BacktraceStyle style,
                                std::uintptr_t interrupted_pc) {
  std::vector<Frame> frames;
  {
    const std::lock_guard lock(backtrace_lock());
    if (backtrace_state* state = shared_state(); state != nullptr) {
      // One address may stand for several frames: the functions inlined at it, innermost first.
      for (const std::uintptr_t address : addresses) {
        backtrace_pcinfo(state, address, &take_frame, &ignore_error, &frames);
      }
    }
  }
  const bool full = style == BacktraceStyle::Full;
  const auto [begin, end] = full ? std::pair<std::size_t, std::size_t>{0, frames.size()}
                                 : short_range(frames, interrupted_pc);
  std::string out = "stack backtrace:\n";
  for (std::size_t i = begin; i < end; ++i) append_frame(out, i - begin, frames[i], full);
  if (!full) {
    out += "note: Some details are omitted, run with `";
    out += backtrace_variable;
    out += "=full` for a verbose backtrace.\n";
  }
  return out;
}

std::string render_backtrace(BacktraceStyle style) {
  std::vector<std::uintptr_t> addresses(frame_limit);
  addresses.resize(take_return_addresses(addresses));
  return symbolise_backtrace(addresses, style);
}

}  // namespace vesk::runtime
