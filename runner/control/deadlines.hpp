// Hard timeouts: which limit holds for a test, when each running test is due, which one is past
// its limit first, and what the report says of it. Used by the run in one process (which ends
// the run when a test is past its limit) and by runs where each test has a process of its own
// (which end only that test's process); nothing here allocates once constructed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// The hard timeout of `desc`: the shorter of its own (vesk::timeout) and the run's (--timeout,
/// VESK_TEST_TIMEOUT); none when neither is set.
[[nodiscard]] std::optional<std::chrono::nanoseconds> hard_timeout_of(
    const TestDescriptor& desc, std::optional<std::chrono::nanoseconds> run_timeout) noexcept;

/// "test timed out after 5 seconds" ("0.5 seconds", "1 second"): the limit in seconds, with as
/// many decimals as it needs. No line break; signal-safe.
class TimeoutText {
 public:
  explicit TimeoutText(std::chrono::nanoseconds limit) noexcept;
  [[nodiscard]] std::string_view text() const noexcept { return {text_, used_}; }

 private:
  void append(std::string_view text) noexcept;

  char text_[64];
  std::size_t used_ = 0;
};

/// The hard deadlines of the tests running at once, by a slot index the caller chooses (a task
/// index, a child process's index).
class Deadlines {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadlines(std::size_t slots) : slots_(slots) {}

  /// Slot `index` started a test at `start` with `limit` (none: it is never due).
  void arm(std::size_t index, Clock::time_point start,
           std::optional<std::chrono::nanoseconds> limit) noexcept;
  /// Slot `index` holds no test that can become due (it finished, or was dealt with).
  void disarm(std::size_t index) noexcept;

  /// The earliest deadline of the armed slots.
  [[nodiscard]] std::optional<Clock::time_point> earliest() const noexcept;
  /// The slot past its deadline at `now` that started first; none when no slot is.
  [[nodiscard]] std::optional<std::size_t> expired(Clock::time_point now) const noexcept;
  /// The limit slot `index` was armed with.
  [[nodiscard]] std::chrono::nanoseconds limit(std::size_t index) const noexcept {
    return slots_[index].limit;
  }

 private:
  struct Slot {
    bool armed = false;
    std::uint64_t order = 0;
    Clock::time_point deadline;
    std::chrono::nanoseconds limit{};
  };
  std::vector<Slot> slots_;
  std::uint64_t next_order_ = 0;
};

}  // namespace vesk::runner
