/*
 * Works out hard timeouts and tracks which running tests are past theirs. A caller arms a slot
 * when its test starts, can wait until the earliest deadline, asks which slot has expired and
 * disarms the slot once that test is dealt with. The queries scan every slot and change nothing.
 */
#include "runner/control/deadlines.hpp"

#include <algorithm>
#include <charconv>

namespace vesk::runner {

std::optional<std::chrono::nanoseconds> hard_timeout_of(
    const TestDescriptor& desc, std::optional<std::chrono::nanoseconds> run_timeout) noexcept {
  if (desc.timeout && run_timeout) return std::min(*desc.timeout, *run_timeout);
  return desc.timeout ? desc.timeout : run_timeout;
}

TimeoutText::TimeoutText(std::chrono::nanoseconds limit) noexcept {
  constexpr std::int64_t per_second = 1'000'000'000;
  const std::int64_t whole = limit.count() / per_second;
  std::int64_t fraction = limit.count() % per_second;
  append("test timed out after ");
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, whole);
  static_cast<void>(error);  // 24 characters hold every 64-bit value.
  append({digits, static_cast<std::size_t>(end - digits)});
  if (fraction != 0) {
    // Nine digits with the leading zeros, less the trailing ones.
    int width = 9;
    // Ends because the fraction is not zero. For 1.05 s it is 50'000'000: seven zeros go, leaving
    // 5 with width 2, and filling from the right gives "05", so the text reads 1.05.
    while (fraction % 10 == 0) {
      fraction /= 10;
      --width;
    }
    char decimals[9];
    for (int i = width - 1; i >= 0; --i, fraction /= 10) {
      decimals[i] = static_cast<char>('0' + fraction % 10);
    }
    append(".");
    append({decimals, static_cast<std::size_t>(width)});
  }
  append(limit == std::chrono::seconds(1) ? " second" : " seconds");
}

void TimeoutText::append(std::string_view text) noexcept {
  // Text that does not fit is cut, never written past the buffer.
  const std::size_t count = std::min(text.size(), sizeof text_ - used_);
  std::copy_n(text.data(), count, text_ + used_);
  used_ += count;
}

void Deadlines::arm(std::size_t index, Clock::time_point start,
                    std::optional<std::chrono::nanoseconds> limit) noexcept {
  if (!limit) {
    slots_[index] = {};
    return;
  }
  // A limit past what the clock holds is never reached.
  const Clock::time_point latest = Clock::time_point::max();
  // Compares with the time left on the clock, since adding a huge limit to the start first would
  // overflow.
  const Clock::time_point deadline = *limit > latest - start ? latest : start + *limit;
  slots_[index] = {true, next_order_++, deadline, *limit};
}

void Deadlines::disarm(std::size_t index) noexcept {
  // The limit stays in the slot, so limit() still answers after disarming.
  slots_[index].armed = false;
}

std::optional<Deadlines::Clock::time_point> Deadlines::earliest() const noexcept {
  std::optional<Clock::time_point> earliest;
  for (const Slot& slot : slots_) {
    if (slot.armed && (!earliest || slot.deadline < *earliest)) earliest = slot.deadline;
  }
  return earliest;
}

std::optional<std::size_t> Deadlines::expired(Clock::time_point now) const noexcept {
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    // A deadline equal to `now` has expired, so a caller waking exactly at earliest() finds its
    // slot.
    if (!slot.armed || slot.deadline > now) continue;
    // Goes by order of arming, not by deadline: if slot 0 was armed first with 5 s and slot 1
    // later with 1 s, and both are past, slot 0 is returned.
    if (!first || slot.order < slots_[*first].order) first = i;
  }
  return first;
}

}  // namespace vesk::runner
