#include "runtime/stack_overflow.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/capture.hpp"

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

constexpr std::size_t name_capacity = 64;

// Read by the fault handler, so plain data with a TLS model that never allocates.
[[gnu::tls_model("initial-exec")]] thread_local std::uintptr_t guard_low = 0;
[[gnu::tls_model("initial-exec")]] thread_local std::uintptr_t guard_high = 0;
[[gnu::tls_model("initial-exec")]] thread_local char overflow_name[name_capacity] = "<unnamed>";
[[gnu::tls_model("initial-exec")]] thread_local std::size_t overflow_name_length = 9;

void append(char* out, std::size_t& used, std::size_t capacity, std::string_view text) noexcept {
  const std::size_t count = std::min(text.size(), capacity - used);
  std::memcpy(out + used, text.data(), count);
  used += count;
}

void report_overflow() noexcept {
  char line[name_capacity + 128];
  std::size_t used = 0;
  append(line, used, sizeof line, "\nthread '");
  append(line, used, sizeof line, {overflow_name, overflow_name_length});
  append(line, used, sizeof line,
         "' has overflowed its stack\nfatal runtime error: stack overflow, aborting\n");
  detail::write_all(2, {line, used});
}

void handle_fault(int signal, siginfo_t* info, void* /*context*/) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (guard_low <= address && address < guard_high) {
    report_overflow();
    std::abort();
  }
  // Not an overflow: returning re-executes the faulting access, which now gets the default action.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void install_for(int signal) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) return;
  // Someone else's handler stays in charge.
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_sigaction = &handle_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// The guard area lies just below the lowest stack address; which side of that address a given
// libc counts the guard on varies, so both sides are accepted.
void record_stack_bounds() noexcept {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* lowest = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  if (pthread_attr_getstack(&attributes, &lowest, &size) == 0 &&
      pthread_attr_getguardsize(&attributes, &guard) == 0) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t span = std::max<std::uintptr_t>(guard, page);
    const auto low = reinterpret_cast<std::uintptr_t>(lowest);
    guard_low = low > span ? low - span : 0;
    guard_high = low + span;
  }
  pthread_attr_destroy(&attributes);
}

}  // namespace

void install_stack_overflow_handler() {
  if constexpr (!detection_enabled) return;
  static std::once_flag once;
  std::call_once(once, [] {
    install_for(SIGSEGV);
    install_for(SIGBUS);
  });
}

void set_overflow_thread_name(std::string_view name) noexcept {
  std::size_t length = std::min(name.size(), name_capacity - 1);
  // Cut at a character boundary so the line stays valid UTF-8.
  while (length > 0 && length < name.size() &&
         (static_cast<unsigned char>(name[length]) & 0xC0U) == 0x80U) {
    --length;
  }
  std::memcpy(overflow_name, name.data(), length);
  overflow_name[length] = '\0';
  overflow_name_length = length;
}

StackOverflowGuard::StackOverflowGuard(std::span<std::byte> signal_stack) noexcept {
  if constexpr (!detection_enabled) return;
  stack_t stack{};
  stack.ss_sp = signal_stack.data();
  stack.ss_size = signal_stack.size();
  if (sigaltstack(&stack, nullptr) != 0) return;
  active_ = true;
  record_stack_bounds();
}

StackOverflowGuard::~StackOverflowGuard() {
  if (!active_) return;
  guard_low = 0;
  guard_high = 0;
  stack_t stack{};
  stack.ss_flags = SS_DISABLE;
  sigaltstack(&stack, nullptr);
}

}  // namespace vesk::runtime
