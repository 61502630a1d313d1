// Expectations: the checks' non-fatal forms. A failed expectation writes its report as a failed
// check does and records its message; the body goes on, and the test fails when it ends (or at a
// later failed check). Expectations on the threads a test starts count for that test.
//
// A test that failed by expectations alone ends with the failure message
//
//     2 expectations failed; the first at tests/parser_test.cpp:12:3:
//     assertion `left == right` failed
//       left: 1
//      right: 2
//
// ("1 expectation failed at ..." for one); each report, with its location, is in the test's
// output in the order they failed, and the pretty and terse reports close that output with the
// count and the first place alone.
#pragma once

#include <concepts>
#include <source_location>
#include <string_view>
#include <utility>

#include "vesk/checks.hpp"

namespace vesk {

VESK_DETAIL_COMPARISON(expect_eq, Eq, "==", detail::Severity::expectation)
VESK_DETAIL_COMPARISON(expect_ne, Ne, "!=", detail::Severity::expectation)
VESK_DETAIL_COMPARISON(expect_lt, Lt, "<", detail::Severity::expectation)
VESK_DETAIL_COMPARISON(expect_le, Le, "<=", detail::Severity::expectation)
VESK_DETAIL_COMPARISON(expect_gt, Gt, ">", detail::Severity::expectation)
VESK_DETAIL_COMPARISON(expect_ge, Ge, ">=", detail::Severity::expectation)

/// As check_near, as an expectation.
template <typename L, typename R, typename T>
requires std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<T>
void expect_near(L left, R right, T tolerance, std::string_view message = {},
                 std::source_location location = std::source_location::current()) {
  detail::near(detail::Severity::expectation, left, right, tolerance, message, location);
}

/// As expect_near without a message, at `location`.
template <typename L, typename R, typename T>
requires std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<T>
void expect_near(L left, R right, T tolerance, std::source_location location) {
  expect_near(left, right, tolerance, {}, location);
}

/// As check_throws, as an expectation. A failure raised inside `callable` passes through.
template <typename E, typename Callable>
requires std::invocable<Callable&>
void expect_throws(Callable&& callable, std::string_view message = {},
                   std::source_location location = std::source_location::current()) {
  detail::throws<E>(detail::Severity::expectation, callable, message, location);
}

/// As expect_throws without a message, at `location`.
template <typename E, typename Callable>
requires std::invocable<Callable&>
void expect_throws(Callable&& callable, std::source_location location) {
  expect_throws<E>(std::forward<Callable>(callable), {}, location);
}

/// As check_throws of any exception, as an expectation.
template <typename Callable>
requires std::invocable<Callable&>
void expect_throws(Callable&& callable, std::string_view message = {},
                   std::source_location location = std::source_location::current()) {
  detail::throws_any(detail::Severity::expectation, callable, message, location);
}

/// As expect_throws of any exception without a message, at `location`.
template <typename Callable>
requires std::invocable<Callable&>
void expect_throws(Callable&& callable, std::source_location location) {
  expect_throws(std::forward<Callable>(callable), {}, location);
}

/// As check_no_throw, as an expectation.
template <typename Callable>
requires std::invocable<Callable&>
void expect_no_throw(Callable&& callable, std::string_view message = {},
                     std::source_location location = std::source_location::current()) {
  detail::no_throw(detail::Severity::expectation, callable, message, location);
}

/// As expect_no_throw without a message, at `location`.
template <typename Callable>
requires std::invocable<Callable&>
void expect_no_throw(Callable&& callable, std::source_location location) {
  expect_no_throw(std::forward<Callable>(callable), {}, location);
}

/// Records a failed expectation with `message` ("explicit failure" when empty) at the caller's
/// location: the body goes on, and the test fails when it ends.
void add_failure(std::string_view message = {},
                 std::source_location location = std::source_location::current());

}  // namespace vesk
