// Unsigned 16-bit arithmetic that never wraps: overflow and division by zero raise failures at the
// caller's location.
#pragma once

#include <cstdint>
#include <source_location>

namespace vesk::blocked_data {

namespace detail {
[[noreturn, gnu::cold]] void raise_add_overflow(std::source_location location);
[[noreturn, gnu::cold]] void raise_mul_overflow(std::source_location location);
[[noreturn, gnu::cold]] void raise_div_by_zero(std::source_location location);
[[noreturn, gnu::cold]] void raise_rem_by_zero(std::source_location location);
}  // namespace detail

/// a + b, or "attempt to add with overflow".
inline std::uint16_t checked_add(std::uint16_t a, std::uint16_t b,
                                 std::source_location location = std::source_location::current()) {
  std::uint16_t result;
  if (__builtin_add_overflow(a, b, &result)) [[unlikely]]
    detail::raise_add_overflow(location);
  return result;
}

/// a * b, or "attempt to multiply with overflow".
inline std::uint16_t checked_mul(std::uint16_t a, std::uint16_t b,
                                 std::source_location location = std::source_location::current()) {
  std::uint16_t result;
  if (__builtin_mul_overflow(a, b, &result)) [[unlikely]]
    detail::raise_mul_overflow(location);
  return result;
}

/// a / b rounded down, or "attempt to divide by zero".
inline std::uint16_t checked_div(std::uint16_t a, std::uint16_t b,
                                 std::source_location location = std::source_location::current()) {
  if (b == 0) [[unlikely]]
    detail::raise_div_by_zero(location);
  return static_cast<std::uint16_t>(a / b);
}

/// a mod b, or "attempt to calculate the remainder with a divisor of zero".
inline std::uint16_t checked_rem(std::uint16_t a, std::uint16_t b,
                                 std::source_location location = std::source_location::current()) {
  if (b == 0) [[unlikely]]
    detail::raise_rem_by_zero(location);
  return static_cast<std::uint16_t>(a % b);
}

}  // namespace vesk::blocked_data
