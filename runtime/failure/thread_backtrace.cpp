#include "runtime/failure/thread_backtrace.hpp"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "runtime/failure/backtrace.hpp"
#include "runtime/failure/return_addresses.hpp"

namespace vesk::runtime {
namespace {

// What the asked thread has done: Idle (nothing asked), Asked, Writing, Done. A caller that
// stops waiting leaves the state as it is; a later answer only fills the room.
enum State : int { Idle, Asked, Writing, Done };

constexpr std::size_t address_room = 256;
constexpr timespec poll_step{0, 1'000'000};

std::atomic<int> state{Idle};
// Filled by the handler, read by the caller once the state is Done.
std::uintptr_t addresses[address_room];
std::size_t address_count = 0;
std::uintptr_t interrupted_at = 0;

int backtrace_signal() noexcept {
  return SIGRTMIN + 6;
}

// Only what is signal-safe: the thread may be stopped inside the allocator, holding its lock.
void answer(int /*signal*/, siginfo_t* /*info*/, void* context) {
  int expected = Asked;
  if (!state.compare_exchange_strong(expected, Writing)) return;
  const int saved_errno = errno;
  interrupted_at = interrupted_address(context);
  address_count = take_return_addresses(addresses);
  errno = saved_errno;
  state.store(Done, std::memory_order_release);
}

// The handler is ours, or is installed now where the signal has the default disposition.
bool handler_in_place() {
  struct sigaction current {};
  if (sigaction(backtrace_signal(), nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0) return current.sa_sigaction == &answer;
  if (current.sa_handler != SIG_DFL) return false;
  struct sigaction action {};
  action.sa_sigaction = &answer;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  return sigaction(backtrace_signal(), &action, nullptr) == 0;
}

bool answered_within(std::chrono::milliseconds wait) {
  for (auto waited = std::chrono::milliseconds(0); waited < wait;
       waited += std::chrono::milliseconds(1)) {
    if (state.load(std::memory_order_acquire) == Done) return true;
    nanosleep(&poll_step, nullptr);
  }
  return false;
}

}  // namespace

std::string_view backtrace_of_thread(std::uintptr_t thread_handle, std::chrono::milliseconds wait) {
  int expected = Idle;
  if (thread_handle == 0 || !handler_in_place() ||
      !state.compare_exchange_strong(expected, Asked)) {
    return {};
  }
  prepare_return_addresses();
  if (pthread_kill(static_cast<pthread_t>(thread_handle), backtrace_signal()) != 0) {
    state.store(Idle);
    return {};
  }
  if (!answered_within(wait)) return {};
  // Named here, on the caller's thread, which may allocate and read the debug information.
  const BacktraceStyle style = requested_backtrace_style() == BacktraceStyle::Full
                                   ? BacktraceStyle::Full
                                   : BacktraceStyle::Short;
  static std::string text;
  text = symbolise_backtrace({addresses, address_count}, style, interrupted_at);
  return text;
}

}  // namespace vesk::runtime
