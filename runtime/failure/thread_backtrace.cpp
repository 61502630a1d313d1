#include "runtime/failure/thread_backtrace.hpp"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "runtime/failure/backtrace.hpp"

namespace vesk::runtime {
namespace {

// What the asked thread has done: Idle (nothing asked), Asked, Writing, Done. A caller that
// stops waiting leaves the state as it is; a later answer only fills the room.
enum State : int { Idle, Asked, Writing, Done };

constexpr std::size_t room_size = 64 * 1024;
constexpr timespec poll_step{0, 1'000'000};

std::atomic<int> state{Idle};
char room[room_size];
std::size_t room_used = 0;

int backtrace_signal() noexcept {
  return SIGRTMIN + 6;
}

// Where the signal interrupted the thread: the frame the short backtrace starts at.
std::uintptr_t interrupted_pc(const void* context) noexcept {
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(
      static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
  static_cast<void>(context);
  return 0;
#endif
}

void answer(int /*signal*/, siginfo_t* /*info*/, void* context) {
  int expected = Asked;
  if (!state.compare_exchange_strong(expected, Writing)) return;
  const BacktraceStyle style = requested_backtrace_style() == BacktraceStyle::Full
                                   ? BacktraceStyle::Full
                                   : BacktraceStyle::Short;
  const std::string text = render_backtrace(style, interrupted_pc(context));
  room_used = std::min(text.size(), room_size);
  std::memcpy(room, text.data(), room_used);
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

}  // namespace

std::string_view backtrace_of_thread(std::uintptr_t thread_handle, std::chrono::milliseconds wait) {
  int expected = Idle;
  if (thread_handle == 0 || !handler_in_place() ||
      !state.compare_exchange_strong(expected, Asked)) {
    return {};
  }
  if (pthread_kill(static_cast<pthread_t>(thread_handle), backtrace_signal()) != 0) {
    state.store(Idle);
    return {};
  }
  for (auto waited = std::chrono::milliseconds(0); waited < wait;
       waited += std::chrono::milliseconds(1)) {
    if (state.load(std::memory_order_acquire) == Done) return {room, room_used};
    nanosleep(&poll_step, nullptr);
  }
  return {};
}

}  // namespace vesk::runtime
