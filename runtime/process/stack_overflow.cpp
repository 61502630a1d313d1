#include "runtime/process/stack_overflow.hpp"

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/capture/capture.hpp"
#include "runtime/capture/static_tls.hpp"
#include "runtime/failure/thread_identity.hpp"
#include "runtime/process/fatal_signals.hpp"
#include "runtime/process/sanitizer_deaths.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESK_RUNTIME_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VESK_RUNTIME_SANITIZED 1
#endif
#endif

namespace vesk::runtime {

namespace {

// The sanitizers handle faults and alternate stacks themselves; ours would fight theirs.
#ifdef VESK_RUNTIME_SANITIZED
constexpr bool detection_enabled = false;
#else
constexpr bool detection_enabled = true;
#endif

// How far below the stack pointer a faulting access of an overflowing frame may lie (the
// red zone and probes below it), and how far above it (a frame of up to 1 MiB touched anywhere).
constexpr std::uintptr_t below_pointer_reach = 64 * 1024;
constexpr std::uintptr_t above_pointer_reach = 2 * 1024 * 1024;
// A stack pointer further below the stack than this has been moved to another stack on purpose.
constexpr std::uintptr_t pointer_escape_limit = 16 * 1024 * 1024;

}  // namespace

// Read by the fault handler, so plain data with a TLS model that never allocates.
namespace overflow_tls {
VESK_STATIC_TLS std::uintptr_t stack_low = 0;
VESK_STATIC_TLS std::uintptr_t guard_span = 0;
}  // namespace overflow_tls

namespace {

using overflow_tls::guard_span;
using overflow_tls::stack_low;

void append(char* out, std::size_t& used, std::size_t capacity, std::string_view text) noexcept {
  const std::size_t count = std::min(text.size(), capacity - used);
  std::memcpy(out + used, text.data(), count);
  used += count;
}

std::uintptr_t page_size() noexcept {
  return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
}

std::uintptr_t stack_pointer_of(const void* context) noexcept {
  if (context == nullptr) return 0;
  const auto* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(user->uc_mcontext.sp);
#else
  static_cast<void>(user);
  return 0;
#endif
}

// The guard lies just below the lowest stack address; which side of that address a given libc
// counts the guard on varies, so one page above it is accepted too.
void record_stack_bounds() noexcept {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* lowest = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  if (pthread_attr_getstack(&attributes, &lowest, &size) == 0 &&
      pthread_attr_getguardsize(&attributes, &guard) == 0) {
    stack_low = reinterpret_cast<std::uintptr_t>(lowest);
    guard_span = std::max<std::uintptr_t>(guard, page_size());
  }
  pthread_attr_destroy(&attributes);
}

// A sanitizer linked into the program alone (the runtime built without it) takes the fatal
// signals before our handlers can, and its handler runs on the thread's alternate stack: one of
// ours, too small for it, would turn its report into a second fault.
bool alternate_stack_ours() noexcept {
  return detection_enabled && !detail::sanitizer_linked();
}

}  // namespace

void install_stack_overflow_handler() {
  install_fatal_signal_handlers();
}

void request_generous_guard(pthread_attr_t& attributes) noexcept {
  if constexpr (detection_enabled) pthread_attr_setguardsize(&attributes, generous_guard_size);
}

StackOverflowGuard::StackOverflowGuard(std::span<std::byte> signal_stack) noexcept {
  if (!alternate_stack_ours()) return;
  stack_t stack{};
  stack.ss_sp = signal_stack.data();
  stack.ss_size = signal_stack.size();
  if (sigaltstack(&stack, nullptr) != 0) return;
  active_ = true;
  record_stack_bounds();
}

void guard_known_stack(std::span<std::byte> signal_stack, const std::byte* low,
                       std::size_t guard_size) noexcept {
  if (!alternate_stack_ours()) return;
  stack_t stack{};
  stack.ss_sp = signal_stack.data();
  stack.ss_size = signal_stack.size();
  if (sigaltstack(&stack, nullptr) != 0) return;
  stack_low = reinterpret_cast<std::uintptr_t>(low);
  guard_span = std::max<std::uintptr_t>(guard_size, page_size());
}

StackOverflowGuard::~StackOverflowGuard() {
  if (!active_) return;
  stack_low = 0;
  guard_span = 0;
  stack_t stack{};
  stack.ss_flags = SS_DISABLE;
  sigaltstack(&stack, nullptr);
}

namespace detail {

bool is_stack_overflow(int signal, const siginfo_t& info, const void* context) noexcept {
  if (signal != SIGSEGV && signal != SIGBUS) return false;
  if (stack_low == 0) return false;  // Not a guarded thread.
  const auto address = reinterpret_cast<std::uintptr_t>(info.si_addr);
  const std::uintptr_t top_of_guard = stack_low + page_size();
  if (address >= top_of_guard) return false;
  // The guard itself, as far as it reaches.
  if (address + guard_span >= stack_low) return true;
  // Past the guard: only when the stack pointer itself has left the stack's low end and the
  // fault belongs to the frame it points at.
  const std::uintptr_t pointer = stack_pointer_of(context);
  if (pointer == 0 || pointer >= top_of_guard || pointer + pointer_escape_limit < stack_low) {
    return false;
  }
  return address + below_pointer_reach >= pointer && address <= pointer + above_pointer_reach;
}

void write_overflow_line() noexcept {
  char line[signal_safe_name_capacity + 128];
  std::size_t used = 0;
  append(line, used, sizeof line, "\nthread '");
  append(line, used, sizeof line, signal_safe_thread_name());
  append(line, used, sizeof line,
         "' has overflowed its stack\nfatal runtime error: stack overflow, aborting\n");
  static_cast<void>(write_all(2, {line, used}));
}

bool fault_handling_compiled() noexcept {
  return detection_enabled;
}

}  // namespace detail

}  // namespace vesk::runtime
