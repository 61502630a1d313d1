// VESK_CHECK and the taking apart of its condition: `VESK_CHECK(a == b)` becomes
// `Decomposer{} <=> a == b`, which keeps the left operand, then the comparison keeps the right one,
// so a failure shows both values as well as the condition as written:
//
//     assertion failed: rows == expected.size()
//      with expansion: 3 == 4
//
// The comparison is the one check_eq and the others make (integers by value, texts as texts).
// A condition that is no comparison (`ok`, `a && b`, `!empty`) shows only as written. Included
// by vesk/checks.hpp.
#pragma once

#include <source_location>
#include <string_view>
#include <utility>

#include "vesk/checks.hpp"

namespace vesk::detail {

/// The condition as written: `text` is the macro's whole argument, which ends with the message
/// when `has_message` (the text after the last comma outside brackets and quotes).
[[nodiscard]] std::string_view condition_text(std::string_view text, bool has_message);

/// "assertion failed: CONDITION[: message]" and, for a comparison, its expansion and the
/// difference line.
[[nodiscard]] Text condition_message(std::string_view condition, std::string_view message,
                                     std::string_view expansion);

/// A comparison taken apart: both operands, and the operator.
template <typename Op, typename L, typename R>
struct BinaryExpression {
  const L& left;
  const R& right;

  [[nodiscard]] bool holds() const {
    if constexpr (Comparable<Op, L, R>) {
      return Op::holds(left, right);
    } else {
      return false;  // Refused already, by the static_assert of the comparison.
    }
  }
  explicit operator bool() const { return holds(); }
  /// "LEFT OP RIGHT" with both values, then the difference line of two texts or ranges.
  [[nodiscard]] Text expansion() const {
    Text text = compared_text<L, R>(left);
    text += ' ';
    text += Op::text;
    text += ' ';
    text += compared_text<L, R>(right);
    if constexpr (Comparable<Op, L, R>) text += comparison_end<Op>(left, right);
    return text;
  }
};

// Values that cannot be compared fail here, at the one static_assert, rather than deep inside.
#define VESK_DETAIL_OPERAND_COMPARISON(symbol, Op)                                               \
  template <typename R>                                                                          \
  friend BinaryExpression<Op, L, R> operator symbol(const Operand& operand, const R& right) {    \
    VESK_DETAIL_REFUSE_INCOMPARABLE(                                                             \
        "VESK_CHECK, VESK_EXPECT: the two sides of `" #symbol "` cannot be compared", Op, L, R); \
    return {operand.value, right};                                                               \
  }

/// The left operand of a condition; a condition that is no comparison ends as one.
template <typename L>
struct Operand {
  const L& value;

  explicit operator bool() const { return static_cast<bool>(value); }

  VESK_DETAIL_OPERAND_COMPARISON(==, Eq)
  VESK_DETAIL_OPERAND_COMPARISON(!=, Ne)
  VESK_DETAIL_OPERAND_COMPARISON(<, Lt)
  VESK_DETAIL_OPERAND_COMPARISON(<=, Le)
  VESK_DETAIL_OPERAND_COMPARISON(>, Gt)
  VESK_DETAIL_OPERAND_COMPARISON(>=, Ge)

  // The bitwise operators bind less tightly than the one that takes the operand: the condition
  // is their value, as written.
  template <typename R>
  friend auto operator&(const Operand& operand, const R& right)
      -> decltype(std::declval<const L&>() & right) {
    return operand.value & right;
  }
  template <typename R>
  friend auto operator|(const Operand& operand, const R& right)
      -> decltype(std::declval<const L&>() | right) {
    return operand.value | right;
  }
  template <typename R>
  friend auto operator^(const Operand& operand, const R& right)
      -> decltype(std::declval<const L&>() ^ right) {
    return operand.value ^ right;
  }
};

#undef VESK_DETAIL_OPERAND_COMPARISON

/// Takes the left operand of the condition: `<=>` binds more tightly than every comparison and
/// less than arithmetic and shifts, so it gets the leftmost operand of the comparison whole. (It
/// is no relational operator either, so compilers see nothing to parenthesise.)
struct Decomposer {
  template <typename L>
  friend Operand<L> operator<=>(Decomposer /*unused*/, const L& value) {
    return {value};
  }
};

template <typename Expression>
bool condition_holds(const Expression& condition) {
  return static_cast<bool>(condition);
}

template <typename Expression>
Text condition_failure(const Expression& condition, std::string_view text, bool has_message,
                       std::string_view message) {
  Text expansion;
  if constexpr (requires { condition.expansion(); }) expansion = condition.expansion();
  return condition_message(condition_text(text, has_message), message, expansion.view());
}

/// Fails with the condition's text and expansion when it is false.
template <typename Expression>
void check_condition(Severity severity, const Expression& condition, std::string_view text,
                     bool has_message, std::string_view message,
                     const std::source_location& location) {
  if (condition_holds(condition)) [[likely]]
    return;
  fail(severity, condition_failure(condition, text, has_message, message).view(), location);
}

// What the macros call: with the macro's text only, or with the message before it.
template <typename Expression>
void check_expression(const Expression& condition, std::string_view text,
                      std::source_location location = std::source_location::current()) {
  check_condition(Severity::fatal, condition, text, false, {}, location);
}
template <typename Expression>
void check_expression(const Expression& condition, std::string_view message, std::string_view text,
                      std::source_location location = std::source_location::current()) {
  check_condition(Severity::fatal, condition, text, true, message, location);
}
template <typename Expression>
void expect_expression(const Expression& condition, std::string_view text,
                       std::source_location location = std::source_location::current()) {
  check_condition(Severity::expectation, condition, text, false, {}, location);
}
template <typename Expression>
void expect_expression(const Expression& condition, std::string_view message, std::string_view text,
                       std::source_location location = std::source_location::current()) {
  check_condition(Severity::expectation, condition, text, true, message, location);
}

}  // namespace vesk::detail

#define VESK_DETAIL_DECOMPOSED(function, ...) \
  ::vesk::detail::function(::vesk::detail::Decomposer{} <=> __VA_ARGS__, #__VA_ARGS__)

/// Checks a condition; the failure quotes the condition as written, shows the values of both
/// sides of a comparison, then the optional message: VESK_CHECK(n > 0) or
/// VESK_CHECK(n > 0, "no rows"). The condition may hold commas
/// (VESK_CHECK(v == std::vector<int>{1, 2})).
#define VESK_CHECK(...) VESK_DETAIL_DECOMPOSED(check_expression, __VA_ARGS__)

/// As VESK_CHECK, as an expectation: a false condition fails the test when it ends, and the body
/// goes on.
#define VESK_EXPECT(...) VESK_DETAIL_DECOMPOSED(expect_expression, __VA_ARGS__)
