/*
 * Builds the texts of failed checks and raises the failures that carry them. Comparison, tolerance
 * and throw messages share one kind of first line and put operands the caller has already turned
 * into text below it, while plain conditions have their own wording. The difference line and the
 * null note begin with a newline, so they can follow a finished message. Severity decides how a
 * failure goes on: a fatal one gains the context lines, is reported and then thrown, and any other
 * is handed to fail_expectation.
 */
#include "vesk/checks.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>

#include "runtime/failure/failure_report.hpp"
#include "vesk/context.hpp"
#include "vesk/expect.hpp"
#include "vesk/expression.hpp"
#include "vesk/failure.hpp"
#include "vesk/quoted_text.hpp"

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

// UTF-8 continuation bytes have the top bits 10: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3
// gives 0xC0.
bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// Whether the quote at `at` separates digits (1'000) rather than opening a character literal
// (u8'a'): the word it ends starts with a digit.
bool in_number(std::string_view text, std::size_t at) {
  // Walks back over earlier separators too, so the second quote of 1'000'000 still reaches the
  // leading 1. A quote with no word before it leaves start at `at` and counts as opening a
  // literal.
  std::size_t start = at;
  while (start > 0) {
    const auto c = static_cast<unsigned char>(text[start - 1]);
    if (std::isalnum(c) == 0 && c != '_' && c != '\'') break;
    --start;
  }
  return start < at && std::isdigit(static_cast<unsigned char>(text[start])) != 0;
}

// Up to `excerpt_size` bytes of `text` from `start`, never cutting a character, quoted; "..."
// when the text goes on.
std::string excerpt(std::string_view text, std::size_t start) {
  constexpr std::size_t excerpt_size = 16;
  // The end only moves forward to a character boundary, so an excerpt can run a few bytes past 16.
  // `start` must not lie beyond the text, or substr throws.
  std::size_t end = std::min(text.size(), start + excerpt_size);
  while (end < text.size() && is_continuation(text[end])) ++end;
  std::string shown = quoted_text(text.substr(start, end - start));
  if (end < text.size()) shown += "...";
  return shown;
}

template <typename Float>
std::string shortest_of(Float value) {
  // Without a format or precision, to_chars writes the fewest digits that read back as the same
  // value. It adds no terminating null, so the string is cut at end.ptr.
  std::array<char, 64> digits{};
  const std::to_chars_result end =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  return std::string(digits.data(), end.ptr);
}

}  // namespace

namespace detail {

Text equality_message(std::string_view left, std::string_view right) {
  return comparison_message("==", left, right, {});
}

Text comparison_message(std::string_view op, std::string_view left, std::string_view right,
                        std::string_view message) {
  std::string expression = "left ";
  expression.append(op);
  expression.append(" right");
  std::string text = first_line(expression, message);
  text.append("\n  left: ");
  text.append(left);
  text.append("\n right: ");
  text.append(right);
  return Text(text);
}

Text near_message(std::string_view left, std::string_view right, std::string_view tolerance,
                  std::string_view message) {
  // The labels stay right-aligned, one column further in than the longest, as in the others.
  std::string text = first_line("|left - right| <= tolerance", message);
  text.append("\n      left: ");
  text.append(left);
  text.append("\n     right: ");
  text.append(right);
  text.append("\n tolerance: ");
  text.append(tolerance);
  return Text(text);
}

Text throws_message(std::string_view expected_type, std::string_view thrown,
                    std::string_view message) {
  std::string expression = "callable throws ";
  expression.append(expected_type);
  std::string text = first_line(expression, message);
  text.append("\n thrown: ");
  text.append(thrown);
  return Text(text);
}

// Takes both sides as they are, so quoting and shortening are left to the caller.
Text difference_line(std::size_t index, std::string_view left, std::string_view right) {
  std::string text = "\n first difference at index ";
  text += std::to_string(index);
  text += ": ";
  text += left;
  text += " vs ";
  text += right;
  return Text(text);
}

Text text_difference(std::string_view left, std::string_view right) {
  const std::size_t size = std::min(left.size(), right.size());
  std::size_t index = 0;
  while (index < size && left[index] == right[index]) ++index;
  // No line when the texts are equal or differ from the first byte on, where an index would tell
  // nothing new.
  if (index == 0 || (index == left.size() && index == right.size())) return {};
  // Whole characters only: the excerpts start where the differing character starts.
  std::size_t start = index;
  while (start > 0 && is_continuation(left[start])) --start;
  // The index counts bytes and stays at the first differing one: x C3 A9 against x C3 A8 gives
  // index 2, with excerpts from byte 1. Both sides can share `start` because all bytes before the
  // index are equal.
  return difference_line(index, excerpt(left, start), excerpt(right, start));
}

// Cuts the message off the source text of a check's arguments at the last comma outside brackets
// and quotes: `f(a, b) == 2, "x, y"` gives `f(a, b) == 2`. The result is a view into `text` and
// lives no longer than it.
std::string_view condition_text(std::string_view text, bool has_message) {
  if (!has_message) return text;
  std::size_t depth = 0;
  std::size_t last_comma = std::string_view::npos;
  // The quote character that will close the current literal, or 0 outside literals.
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not end the literal.
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || (c == '\'' && !in_number(text, i))) {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      // The depth is unsigned: without the test above, an unmatched closing bracket would wrap it
      // and hide every later comma.
      --depth;
    } else if (c == ',' && depth == 0) {
      // Later commas overwrite earlier ones, so the comma in `is_same<A, B>, "text"` stays in the
      // condition.
      last_comma = i;
    }
  }
  if (last_comma == std::string_view::npos) return text;
  std::string_view condition = text.substr(0, last_comma);
  while (!condition.empty() && condition.back() == ' ') condition.remove_suffix(1);
  return condition;
}

Text condition_message(std::string_view condition, std::string_view message,
                       std::string_view expansion) {
  std::string text = "assertion failed: ";
  text.append(condition);
  if (!message.empty()) {
    text.append(": ");
    text.append(message);
  }
  if (!expansion.empty()) {
    text.append("\n with expansion: ");
    text.append(expansion);
  }
  return Text(text);
}

void fail(Severity severity, std::string_view message, const std::source_location& location) {
  if (severity == Severity::fatal) {
    // Raised here, as raise_failure would: every frame between the throw and the runner's catch
    // costs the unwinder, and every failed check comes this way.
    std::string text(message);
    text += context_lines();
    FailureValue value = FailureValue::from_text(std::move(text));
    // Must come before the throw, which moves the value away.
    runtime::report_unless_collected(value, location);
    throw Failure(std::move(value), location);
  }
  fail_expectation(std::string(message), location);
}

Text null_integer_note() {
  return Text("\n note: a pointer compares only with 0 or NULL, which stand for a null pointer");
}

Text quoted(std::string_view text) {
  return Text(quoted_text(text));
}

Text shortest(double value) {
  return Text(shortest_of(value));
}

// Kept apart from double so that 0.1f shows as 0.1; widened first, it would show as
// 0.10000000149011612.
Text shortest(float value) {
  return Text(shortest_of(value));
}

Text shortest(long double value) {
  return Text(shortest_of(value));
}

}  // namespace detail

std::string shortest_text(double value) {
  return shortest_of(value);
}

std::string shortest_text(float value) {
  return shortest_of(value);
}

std::string shortest_text(long double value) {
  return shortest_of(value);
}

namespace {

std::string_view explicit_text(std::string_view message) {
  return message.empty() ? std::string_view("explicit failure") : message;
}

}  // namespace

void fail(std::string_view message, std::source_location location) {
  detail::fail(detail::Severity::fatal, explicit_text(message), location);
  __builtin_unreachable();  // A fatal failure always throws.
}

void add_failure(std::string_view message, std::source_location location) {
  detail::fail(detail::Severity::expectation, explicit_text(message), location);
}

void check(bool condition, std::string_view condition_text, std::source_location location) {
  check(condition, condition_text, {}, location);
}

// Uses the condition's text whole, without looking for a message in it, and builds no string when
// the condition holds.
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
