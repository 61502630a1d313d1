// The process environment as the runner sees it: text values only.
#include "runner/cli/environment.hpp"

#include <cstdlib>

namespace vesk::runner {
namespace {

// Length of a sequence from its lead byte, or 0 for a byte that cannot start one.
std::size_t sequence_length(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;  // continuation byte, overlong lead C0/C1, or beyond U+10FFFF
}

// The allowed range of the byte after the lead: it excludes overlongs (E0, F0), surrogates (ED)
// and code points above U+10FFFF (F4).
bool second_byte_fits(unsigned char lead, unsigned char next) noexcept {
  switch (lead) {
    case 0xE0:
      return next >= 0xA0 && next <= 0xBF;
    case 0xED:
      return next >= 0x80 && next <= 0x9F;
    case 0xF0:
      return next >= 0x90 && next <= 0xBF;
    case 0xF4:
      return next >= 0x80 && next <= 0x8F;
    default:
      return next >= 0x80 && next <= 0xBF;
  }
}

bool is_continuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = sequence_length(lead);
    if (length == 0 || bytes.size() - at < length) return false;
    if (length > 1 && !second_byte_fits(lead, static_cast<unsigned char>(bytes[at + 1]))) {
      return false;
    }
    for (std::size_t i = 2; i < length; ++i) {
      if (!is_continuation(static_cast<unsigned char>(bytes[at + i]))) return false;
    }
    at += length;
  }
  return true;
}

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace vesk::runner
