// Floats as the machine-readable reports write them.
#include "runner/formatters/decimal.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace vesk::runner {
namespace {

/// Places the decimal point of the digits "d.ddd" scaled by 10^exponent.
std::string positional(std::string_view digits, int exponent) {
  const auto count = static_cast<long>(digits.size());
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  if (point <= 0) {
    return "0." + std::string(static_cast<std::size_t>(-point), '0') + std::string(digits);
  }
  if (point >= count) {
    return std::string(digits) + std::string(static_cast<std::size_t>(point - count), '0');
  }
  const auto split = static_cast<std::size_t>(point);
  return std::string(digits.substr(0, split)) + "." + std::string(digits.substr(split));
}

}  // namespace

std::optional<std::string> shortest_decimal(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Scientific form always, so there is one shape to rewrite: "-d.ddde±xx".
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::scientific);
  (void)error;  // 64 bytes always hold a double's shortest scientific form.
  const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const bool negative = text.front() == '-';
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (const char c : text.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());
  return (negative ? "-" : "") + positional(digits, exponent);
}

std::string fixed_decimal(double value, int decimals, std::size_t width) {
  // Room for the largest double's 309 digits, the point and the decimals a report asks for.
  std::array<char, 512> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed, decimals);
  if (error != std::errc{}) return {};
  std::string text(buffer.data(), end);
  if (text.size() >= width) return text;
  const std::size_t padding = width - text.size();
  if (!std::isfinite(value)) return std::string(padding, ' ') + text;
  text.insert(text.front() == '-' ? 1 : 0, padding, '0');
  return text;
}

}  // namespace vesk::runner
