// Death checks: a callable that is meant to end its process runs in a process of its own.
//
//     VESK_TEST(rejects_a_null_handle) {
//       vesk::check_killed_by([] { close_handle(nullptr); }, SIGSEGV);
//       vesk::check_exits([] { fail_hard(3); }, 3);
//       vesk::check_dies([] { std::abort(); }, "invariant broken");
//     }
//
// The child process is the test executable started again to run just this check: it runs the
// test from its start, skips the death checks before this one, calls the callable and ends. So
// it works from a runner with many threads, and the code before the check runs again in the
// child. Call death checks from the test's own thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <type_traits>

namespace vesk {

namespace detail {

/// What a death check expects of the process.
enum class DeathExpectation : std::uint8_t { Exits, KilledBy, Dies };

struct DeathCheck {
  DeathExpectation expectation = DeathExpectation::Dies;
  int value = 0;                ///< Exits: the status; KilledBy: the signal.
  std::string_view error_text;  ///< Dies: the substring its standard error must hold.
  void (*call)(void* callable) = nullptr;
  void* callable = nullptr;
  bool fatal = true;  ///< false: a failed check is recorded as an expectation and the test goes on.
};

/// Runs the check; raises a failure at `location` when the process did something else.
void run_death_check(const DeathCheck& check, const std::source_location& location);

template <typename Callable>
void call_death_callable(void* callable) {
  (*static_cast<std::remove_reference_t<Callable>*>(callable))();
}

template <typename Callable>
DeathCheck death_check(DeathExpectation expectation, int value, std::string_view text,
                       Callable& callable, bool fatal = true) {
  return {expectation,
          value,
          text,
          &call_death_callable<Callable>,
          const_cast<void*>(static_cast<const volatile void*>(&callable)),
          fatal};
}

}  // namespace detail

/// Passes when `callable`, run in a process of its own, makes it exit with `status`.
template <typename Callable>
requires std::invocable<Callable&>
void check_exits(Callable&& callable, int status,
                 std::source_location location = std::source_location::current()) {
  detail::run_death_check(
      detail::death_check(detail::DeathExpectation::Exits, status, {}, callable), location);
}

/// Passes when `callable`, run in a process of its own, has it killed by `signal`.
template <typename Callable>
requires std::invocable<Callable&>
void check_killed_by(Callable&& callable, int signal,
                     std::source_location location = std::source_location::current()) {
  detail::run_death_check(
      detail::death_check(detail::DeathExpectation::KilledBy, signal, {}, callable), location);
}

/// Passes when `callable`, run in a process of its own, ends it by a signal or a status other
/// than 0, with `error_text` in what it wrote to standard error.
template <typename Callable>
requires std::invocable<Callable&>
void check_dies(Callable&& callable, std::string_view error_text,
                std::source_location location = std::source_location::current()) {
  detail::run_death_check(
      detail::death_check(detail::DeathExpectation::Dies, 0, error_text, callable), location);
}

/// As check_exits, but a failure is recorded and the test goes on (an expectation).
template <typename Callable>
requires std::invocable<Callable&>
void expect_exits(Callable&& callable, int status,
                  std::source_location location = std::source_location::current()) {
  detail::run_death_check(
      detail::death_check(detail::DeathExpectation::Exits, status, {}, callable, false), location);
}

/// As check_killed_by, but a failure is recorded and the test goes on (an expectation).
template <typename Callable>
requires std::invocable<Callable&>
void expect_killed_by(Callable&& callable, int signal,
                      std::source_location location = std::source_location::current()) {
  detail::run_death_check(
      detail::death_check(detail::DeathExpectation::KilledBy, signal, {}, callable, false),
      location);
}

/// As check_dies, but a failure is recorded and the test goes on (an expectation).
template <typename Callable>
requires std::invocable<Callable&>
void expect_dies(Callable&& callable, std::string_view error_text,
                 std::source_location location = std::source_location::current()) {
  detail::run_death_check(
      detail::death_check(detail::DeathExpectation::Dies, 0, error_text, callable, false),
      location);
}

}  // namespace vesk
