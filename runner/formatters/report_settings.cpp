// The wording of settings that reports state.
#include "runner/formatters/report_settings.hpp"

namespace vesk::runner {

std::string delay_text(std::chrono::nanoseconds delay) {
  constexpr std::int64_t per_second = 1'000'000'000;
  const std::int64_t count = delay.count();
  const bool negative = count < 0;
  // Work on the unsigned magnitude so that the most negative count has one too.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / per_second);
  if (const std::uint64_t fraction = magnitude % per_second; fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, 9 - digits.size(), '0');
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  text += magnitude == per_second ? " second" : " seconds";
  return text;
}

}  // namespace vesk::runner
