#include "vesk/checks.hpp"

#include <array>
#include <charconv>

namespace vesk {
namespace {

/// "assertion `EXPRESSION` failed" and, when there is one, ": " + message.
std::string first_line(std::string_view expression, std::string_view message) {
  std::string line = "assertion `";
  line.append(expression);
  line.append("` failed");
  if (!message.empty()) {
    line.append(": ");
    line.append(message);
  }
  return line;
}

template <typename Float>
std::string shortest(Float value) {
  std::array<char, 64> digits{};
  const std::to_chars_result end =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  return std::string(digits.data(), end.ptr);
}

}  // namespace

namespace detail {

std::string equality_message(std::string_view left, std::string_view right) {
  return comparison_message("==", left, right, {});
}

std::string comparison_message(std::string_view op, std::string_view left, std::string_view right,
                               std::string_view message) {
  std::string expression = "left ";
  expression.append(op);
  expression.append(" right");
  std::string text = first_line(expression, message);
  text.append("\n  left: ");
  text.append(left);
  text.append("\n right: ");
  text.append(right);
  return text;
}

std::string near_message(std::string_view left, std::string_view right, std::string_view tolerance,
                         std::string_view message) {
  // The labels stay right-aligned, one column further in than the longest, as in the others.
  std::string text = first_line("|left - right| <= tolerance", message);
  text.append("\n      left: ");
  text.append(left);
  text.append("\n     right: ");
  text.append(right);
  text.append("\n tolerance: ");
  text.append(tolerance);
  return text;
}

std::string throws_message(std::string_view expected_type, std::string_view thrown,
                           std::string_view message) {
  std::string expression = "callable throws ";
  expression.append(expected_type);
  std::string text = first_line(expression, message);
  text.append("\n thrown: ");
  text.append(thrown);
  return text;
}

}  // namespace detail

std::string shortest_text(double value) {
  return shortest(value);
}

std::string shortest_text(float value) {
  return shortest(value);
}

std::string shortest_text(long double value) {
  return shortest(value);
}

void check(bool condition, std::string_view condition_text, std::source_location location) {
  check(condition, condition_text, {}, location);
}

void check(bool condition, std::string_view condition_text, std::string_view message,
           std::source_location location) {
  if (condition) [[likely]]
    return;
  std::string text = "assertion failed: ";
  text.append(condition_text);
  if (!message.empty()) {
    text.append(": ");
    text.append(message);
  }
  raise_failure(std::move(text), location);
}

}  // namespace vesk
