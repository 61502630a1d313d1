/*
 * Words failed checks' messages and raises a failed condition; one that holds returns before any
 * string is built.
 */
#include "vesk/checks.hpp"

namespace vesk::runtime {

std::string equality_message(std::string_view left, std::string_view right) {
  // The uneven indents before the two labels make both values start in the same column.
  std::string message = "assertion `left == right` failed\n  left: ";
  message.append(left);
  message.append("\n right: ");
  message.append(right);
  return message;
}

void check(bool condition, std::string_view condition_text, std::source_location location) {
  if (condition) [[likely]]
    return;
  std::string message = "assertion failed: ";
  message.append(condition_text);
  raise_failure(std::move(message), location);
}

}  // namespace vesk::runtime
