// Checks that raise a failure at the caller's location when they do not hold.
#pragma once

#include <concepts>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "vesk/failure.hpp"

namespace vesk::runtime {

/// The three-line message of a failed equality check, values in decimal.
[[nodiscard]] std::string equality_message(std::string_view left, std::string_view right);

/// Raises "assertion `left == right` failed" with both values when they differ.
template <std::integral L, std::integral R>
void check_eq(L left, R right, std::source_location location = std::source_location::current()) {
  if (!std::cmp_equal(left, right)) [[unlikely]] {
    raise_failure(equality_message(std::to_string(left), std::to_string(right)), location);
  }
}

/// Raises "assertion failed: " + condition_text when `condition` is false.
void check(bool condition, std::string_view condition_text,
           std::source_location location = std::source_location::current());

}  // namespace vesk::runtime

/// Checks a condition; the failure message quotes the condition as written.
#define VESK_CHECK(condition) ::vesk::runtime::check(static_cast<bool>(condition), #condition)
