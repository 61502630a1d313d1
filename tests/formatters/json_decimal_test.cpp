// Floats in the machine-readable reports: shortest round-trip digits, plain positional notation.
#include "runner/formatters/decimal.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include <vesk/test.hpp>

namespace json_decimal {
namespace {

using namespace vesk;
using namespace vesk::runner;

struct Decimal {
  double value;
  std::string text;
};

// Some rows are less obvious. 9007199254740993 is 2^53 + 1, which no double holds, so the literal
// itself rounds to the neighbour ending in 2. The smallest subnormal is about 4.94e-324, for which
// the single digit 5 after 323 zeros is enough to read back. Negative zero keeps its sign.
const Decimal plain_positional[] = {
    {2.0, "2"},
    {0.0, "0"},
    {-0.0, "-0"},
    {0.0015, "0.0015"},
    {1.5, "1.5"},
    {0.1, "0.1"},
    {1e-7, "0.0000001"},
    {1.25e-5, "0.0000125"},
    {123456.789, "123456.789"},
    {1e21, "1000000000000000000000"},
    {1.5e22, "15000000000000000000000"},
    {1234567.891, "1234567.891"},
    {-42.5, "-42.5"},
    {0.30000000000000004, "0.30000000000000004"},
    {9007199254740993.0, "9007199254740992"},
    {std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
    {1e308, "1" + std::string(308, '0')},
};

// The result is an optional, so a missing text fails the comparison as well.
VESK_TEST_EACH(shortest_decimal_plain_positional_digits, plain_positional, c) {
  vesk::expect_eq(shortest_decimal(c.value), c.text);
}

// Whatever the magnitude, the text has no exponent and reads back as the same double.
VESK_TEST(shortest_decimal_random_doubles_round_trip_without_exponent) {
  // The fixed seed gives the same values in every run, so a failure can be repeated.
  std::mt19937_64 random(20240521);
  for (int i = 0; i < 20000; ++i) {
    // Random bits rather than random numbers: every exponent is equally likely, subnormals and
    // both signs included.
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const std::optional<std::string> text = shortest_decimal(value);
    VESK_CHECK(text.has_value());
    vesk::check_eq(text->find_first_of("eE"), std::string::npos, *text);
    vesk::check_eq(std::strtod(text->c_str(), nullptr), value, *text);
    // Doubles from 2^52 up are all whole, so nearly half of the values get this check.
    if (value == std::floor(value)) {
      vesk::check_eq(text->find('.'), std::string::npos, *text);
    }
  }
}

VESK_TEST(shortest_decimal_non_finite_values_have_no_digits) {
  vesk::expect_eq(shortest_decimal(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  vesk::expect_eq(shortest_decimal(std::numeric_limits<double>::infinity()), std::nullopt);
  vesk::expect_eq(shortest_decimal(-std::numeric_limits<double>::infinity()), std::nullopt);
}

}  // namespace
}  // namespace json_decimal
