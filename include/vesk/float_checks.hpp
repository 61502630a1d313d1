// Floating values compared with a tolerance. Included by <vesk/test.hpp>.
//
//     vesk::check_float_eq(sum, 0.3);                     // within 4 units in the last place
//     VESK_CHECK(mean == vesk::approx(2.5));               // within a relative 100 float epsilons
//     vesk::check_eq(area, vesk::approx(3.14).margin(0.01));
//
// A failure shows the tolerance as the code that sets it: `approx(3.14).epsilon(...).margin(0.01)`.
#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <source_location>
#include <string_view>
#include <type_traits>

#include "vesk/checks.hpp"

namespace vesk {
namespace detail {

/// How many representable values lie between `a` and `b`, stepping from one to the other (+0 and
/// -0 are 0 apart). Neither may be a NaN.
[[nodiscard]] std::uint64_t ulps_apart(float a, float b);
[[nodiscard]] std::uint64_t ulps_apart(double a, double b);

/// The message of a failed check_float_eq, with the distance of the two values.
[[nodiscard]] Text float_eq_message(float left, float right, std::string_view message);
[[nodiscard]] Text float_eq_message(double left, double right, std::string_view message);

/// Whether `other` is `value` within the tolerances of a vesk::approx (any one suffices).
[[nodiscard]] bool approx_holds(float other, float value, float epsilon, float margin,
                                std::uint64_t ulps);
[[nodiscard]] bool approx_holds(double other, double value, double epsilon, double margin,
                                std::uint64_t ulps);
[[nodiscard]] bool approx_holds(long double other, long double value, long double epsilon,
                                long double margin, std::uint64_t ulps);

/// "approx(VALUE)" and each tolerance that is set, as the calls that set it.
[[nodiscard]] Text approx_text(float value, float epsilon, float margin, std::uint64_t ulps);
[[nodiscard]] Text approx_text(double value, double epsilon, double margin, std::uint64_t ulps);
[[nodiscard]] Text approx_text(long double value, long double epsilon, long double margin,
                               std::uint64_t ulps);
/// Writes `text` to `out`, so that a caller's printing needs no <ostream>.
std::ostream& write_text(std::ostream& out, const Text& text);

template <typename L, typename R>
void float_eq(Severity severity, L left, R right, std::string_view message,
              const std::source_location& location) {
  using C = std::common_type_t<L, R>;
  const auto l = static_cast<C>(left);
  const auto r = static_cast<C>(right);
  if (l == r || (l == l && r == r && ulps_apart(l, r) <= 4)) [[likely]]
    return;
  fail(severity, float_eq_message(l, r, message).view(), location);
}

/// Arithmetic operands whose common type is float or double.
template <typename L, typename R>
concept FloatPair = std::is_arithmetic_v<L> && std::is_arithmetic_v<R> &&
    (std::floating_point<L> ||
     std::floating_point<R>)&&(std::is_same_v<std::common_type_t<L, R>, float> ||
                               std::is_same_v<std::common_type_t<L, R>, double>);

}  // namespace detail

/// A floating value with a tolerance, for `==` and `!=` with any number, in VESK_CHECK and the
/// comparisons: vesk::approx(2.5).epsilon(1e-9).margin(1e-12).ulps(4). A number is equal to it
/// when within any one of the tolerances; exactly equal values always are.
template <std::floating_point T>
class Approx {
 public:
  /// Within a relative 100 float epsilons (about 1.2e-5) and nothing else.
  constexpr explicit Approx(T value) noexcept : value_(value) {}

  /// Also equal within `relative` (zero or more) times the larger magnitude of the two.
  [[nodiscard]] constexpr Approx epsilon(T relative) const noexcept {
    Approx changed = *this;
    changed.epsilon_ = relative;
    return changed;
  }
  /// Also equal within `absolute` (zero or more).
  [[nodiscard]] constexpr Approx margin(T absolute) const noexcept {
    Approx changed = *this;
    changed.margin_ = absolute;
    return changed;
  }
  /// Also equal within `count` representable values of the compared type (0: not by ULPs).
  [[nodiscard]] constexpr Approx ulps(std::uint64_t count) const noexcept {
    Approx changed = *this;
    changed.ulps_ = count;
    return changed;
  }

  /// Whether `other` is equal to the value within the tolerances, compared in the wider type.
  template <typename A>
  requires std::is_arithmetic_v<A>
  [[nodiscard]] bool holds(A other) const {
    using C = std::common_type_t<A, T>;
    return detail::approx_holds(static_cast<C>(other), static_cast<C>(value_),
                                static_cast<C>(epsilon_), static_cast<C>(margin_), ulps_);
  }
  [[nodiscard]] detail::Text text() const {
    return detail::approx_text(value_, epsilon_, margin_, ulps_);
  }

  template <typename A>
  requires std::is_arithmetic_v<A>
  friend bool operator==(const A& other, const Approx& approx) { return approx.holds(other); }
  friend std::ostream& operator<<(std::ostream& out, const Approx& approx) {
    return detail::write_text(out, approx.text());
  }

 private:
  T value_;
  T epsilon_ = static_cast<T>(1.1920928955078125e-05L);  // 100 times float's epsilon, 2^-23.
  T margin_ = 0;
  std::uint64_t ulps_ = 0;
};

/// `value` with a tolerance (an integer becomes a double): see Approx.
template <typename T>
requires std::is_arithmetic_v<T>
[[nodiscard]] constexpr auto approx(T value) noexcept {
  if constexpr (std::floating_point<T>) {
    return Approx<T>(value);
  } else {
    return Approx<double>(static_cast<double>(value));
  }
}

/// Raises unless `left` and `right`, in their common type (float or double), are at most 4
/// representable values apart (never for a NaN); the failure shows how far apart they are.
template <typename L, typename R>
requires detail::FloatPair<L, R>
void check_float_eq(L left, R right, std::string_view message = {},
                    std::source_location location = std::source_location::current()) {
  detail::float_eq(detail::Severity::fatal, left, right, message, location);
}

/// As check_float_eq without a message, at `location`.
template <typename L, typename R>
requires detail::FloatPair<L, R>
void check_float_eq(L left, R right, std::source_location location) {
  check_float_eq(left, right, {}, location);
}

/// As check_float_eq, as an expectation.
template <typename L, typename R>
requires detail::FloatPair<L, R>
void expect_float_eq(L left, R right, std::string_view message = {},
                     std::source_location location = std::source_location::current()) {
  detail::float_eq(detail::Severity::expectation, left, right, message, location);
}

/// As expect_float_eq without a message, at `location`.
template <typename L, typename R>
requires detail::FloatPair<L, R>
void expect_float_eq(L left, R right, std::source_location location) {
  expect_float_eq(left, right, {}, location);
}

}  // namespace vesk
