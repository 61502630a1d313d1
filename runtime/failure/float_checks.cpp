/*
 * Decides whether floating-point values are close enough and words the messages about them. The
 * approx_holds overloads lead to one template that tries equality, margin, relative epsilon and
 * ULPs in turn, where any one suffices. For float and double the ULPs are counted from the bit
 * patterns; long double is stepped value by value instead. The message functions share the same
 * ulps_apart and never decide a result themselves.
 */
#include "vesk/float_checks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace vesk::detail {
namespace {

// The magnitude's bits order the values of one sign, so the distance of two values is the
// difference of their magnitudes' bits, or their sum across zero.
template <typename Float, typename Bits>
std::uint64_t ulps_between(Float a, Float b) {
  constexpr Bits sign = Bits{1} << (sizeof(Bits) * 8 - 1);
  const auto bits_a = std::bit_cast<Bits>(a);
  const auto bits_b = std::bit_cast<Bits>(b);
  const std::uint64_t magnitude_a = bits_a & ~sign;
  const std::uint64_t magnitude_b = bits_b & ~sign;
  // Zeros of either sign have magnitude 0 and so are 0 apart; the smallest positive and negative
  // values are 1 + 1 = 2 apart. The sum cannot overflow, as each magnitude is below 2^63.
  if ((bits_a & sign) != (bits_b & sign)) return magnitude_a + magnitude_b;
  // Larger minus smaller, as unsigned values would wrap: 1.0f is 0x3F800000, the next float
  // 0x3F800001, distance 1.
  return magnitude_a > magnitude_b ? magnitude_a - magnitude_b : magnitude_b - magnitude_a;
}

// long double has no portable layout: step from one value towards the other.
bool within_steps(long double a, long double b, std::uint64_t steps) {
  // Takes at most `steps` steps and stops early once the values meet, so a large limit costs time
  // only for values far apart.
  for (std::uint64_t step = 0; step < steps && a != b; ++step) a = std::nextafter(a, b);
  return a == b;
}

template <typename Float>
bool within_ulps(Float a, Float b, std::uint64_t ulps) {
  // Must be `if constexpr`: ulps_apart has no long double overload, and a call with one would be
  // ambiguous between float and double.
  if constexpr (std::is_same_v<Float, long double>) {
    return within_steps(a, b, ulps);
  } else {
    return ulps_apart(a, b) <= ulps;
  }
}

template <typename Float>
bool holds_approximately(Float other, Float value, Float epsilon, Float margin,
                         std::uint64_t ulps) {
  // Comes before the subtraction: two equal infinities differ by NaN, which fails every comparison
  // below.
  if (other == value) return true;
  // Bit patterns would put a NaN close to infinity (0x7F800001 is 1 from 0x7F800000), so NaN must
  // not reach the ULP test.
  if (std::isnan(other) || std::isnan(value)) return false;
  const Float distance = std::fabs(other - value);
  if (distance <= margin) return true;
  // Relative to the larger magnitude, which keeps the test symmetric: 100 and 101 with epsilon
  // 0.01 hold, as 1 <= 1.01.
  if (distance <= epsilon * std::max(std::fabs(other), std::fabs(value))) return true;
  // Zero ULPs would mean equality, which has been tried already.
  return ulps > 0 && within_ulps(other, value, ulps);
}

template <typename Float>
Text float_eq_text(Float left, Float right, std::string_view message) {
  // The 4 is wording only; nothing here compares the distance with it.
  std::string text = "assertion `left == right within 4 ULPs` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  text += "\n     left: ";
  text += shortest_text(left);
  text += "\n    right: ";
  text += shortest_text(right);
  // The distance line is left out when either side is NaN, as a count of bit patterns would mean
  // nothing there.
  if (!std::isnan(left) && !std::isnan(right)) {
    text += "\n distance: " + std::to_string(ulps_apart(left, right)) + " ULPs";
  }
  return Text(text);
}

template <typename Float>
Text approx_text_of(Float value, Float epsilon, Float margin, std::uint64_t ulps) {
  std::string text = "approx(" + shortest_text(value) + ")";
  // Tolerances of 0 are left out, except that epsilon is shown when all three are 0, so the text
  // names at least one.
  if (epsilon != 0 || (margin == 0 && ulps == 0))
    text += ".epsilon(" + shortest_text(epsilon) + ")";
  if (margin != 0) text += ".margin(" + shortest_text(margin) + ")";
  if (ulps != 0) text += ".ulps(" + std::to_string(ulps) + ")";
  return Text(text);
}

}  // namespace

std::uint64_t ulps_apart(float a, float b) {
  // The integer type must be as wide as the float, as std::bit_cast demands equal sizes.
  return ulps_between<float, std::uint32_t>(a, b);
}

std::uint64_t ulps_apart(double a, double b) {
  return ulps_between<double, std::uint64_t>(a, b);
}

Text float_eq_message(float left, float right, std::string_view message) {
  return float_eq_text(left, right, message);
}

Text float_eq_message(double left, double right, std::string_view message) {
  return float_eq_text(left, right, message);
}

bool approx_holds(float other, float value, float epsilon, float margin, std::uint64_t ulps) {
  return holds_approximately(other, value, epsilon, margin, ulps);
}

bool approx_holds(double other, double value, double epsilon, double margin, std::uint64_t ulps) {
  return holds_approximately(other, value, epsilon, margin, ulps);
}

bool approx_holds(long double other, long double value, long double epsilon, long double margin,
                  std::uint64_t ulps) {
  return holds_approximately(other, value, epsilon, margin, ulps);
}

Text approx_text(float value, float epsilon, float margin, std::uint64_t ulps) {
  return approx_text_of(value, epsilon, margin, ulps);
}

Text approx_text(double value, double epsilon, double margin, std::uint64_t ulps) {
  return approx_text_of(value, epsilon, margin, ulps);
}

Text approx_text(long double value, long double epsilon, long double margin, std::uint64_t ulps) {
  return approx_text_of(value, epsilon, margin, ulps);
}

std::ostream& write_text(std::ostream& out, const Text& text) {
  return out << text.view();
}

}  // namespace vesk::detail
