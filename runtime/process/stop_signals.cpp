#include "runtime/process/stop_signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/process/fatal_signals.hpp"

namespace vesk::runtime {
namespace {

constexpr std::array stop_signals{SIGTERM, SIGINT, SIGHUP, SIGQUIT};

std::atomic<int> deferred{0};

void handle_stop_signal(int signal, siginfo_t* /*info*/, void* /*context*/) {
  // A stop already waits for the runner's thread, or the process is ending: this one is the
  // second, and ends the process at once.
  if (deferred.load(std::memory_order_acquire) != 0 || !detail::try_claim_the_end()) {
    die_by_signal(signal);
  }
  FatalEvent event = detail::event_here(FatalEvent::Kind::Stop);
  event.signal = signal;
  if (detail::run_hook(event) == HookOutcome::Deferred) {
    deferred.store(signal, std::memory_order_release);
    detail::release_the_end();
    return;
  }
  die_by_signal(signal);
}

bool handlers_refused() {
  const char* value = std::getenv("VESK_TEST_NO_CRASH_HANDLER");
  return value != nullptr && std::strcmp(value, "0") != 0;
}

bool install_for(int signal) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return false;
  struct sigaction action {};
  action.sa_sigaction = &handle_stop_signal;
  // SA_NODEFER: a second signal of the same kind interrupts the report and ends the process.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  return sigaction(signal, &action, nullptr) == 0;
}

// Only a handler that is still this one goes back to the default.
void restore(int signal) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 || current.sa_sigaction != &handle_stop_signal) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

StopSignalScope::StopSignalScope() {
  if (handlers_refused()) return;
  for (std::size_t i = 0; i < stop_signals.size(); ++i) {
    if (install_for(stop_signals[i])) installed_ |= 1U << i;
  }
}

StopSignalScope::~StopSignalScope() {
  for (std::size_t i = 0; i < stop_signals.size(); ++i) {
    if ((installed_ & (1U << i)) != 0) restore(stop_signals[i]);
  }
}

int deferred_stop_signal() noexcept {
  return deferred.load(std::memory_order_acquire);
}

void complete_deferred_stop() noexcept {
  const int signal = deferred.load(std::memory_order_acquire);
  // Another thread is ending the process (a crash): it reports, and ends it.
  if (!detail::try_claim_the_end()) {
    for (;;) pause();
  }
  FatalEvent event = detail::event_here(FatalEvent::Kind::Stop);
  event.signal = signal;
  static_cast<void>(detail::run_hook(event));
  die_by_signal(signal);
}

}  // namespace vesk::runtime
