// fnmatch(3) reads bytes in the C locale; in a UTF-8 locale glibc's tries characters but, when
// they do not match, tries bytes as well (so `??` matches "é" there too). So the pattern and the
// name are first written with one byte per character, in the C locale: ASCII as it is, each
// non-ASCII character of the pattern a byte of its own from 0x80 up, in the characters' order, and
// each non-ASCII character of a name the byte between the pattern's characters around it. Sets
// and ranges then hold exactly the characters they hold in Unicode's order, and `?` takes one
// character. Classes such as [[:alpha:]] hold ASCII characters only.
#include "runner/control/glob.hpp"

#include <fnmatch.h>
#include <locale.h>

#include <algorithm>

#include "runtime/capture/utf8.hpp"
#include "vesk/failure.hpp"
#include "vesk/quoted_text.hpp"

namespace vesk::runner {
namespace {

// A byte that is no UTF-8 stands for a character above every code point.
constexpr char32_t invalid_base = 0x110000;

template <typename Visit>
void for_each_character(std::string_view text, Visit visit) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      visit(static_cast<char32_t>(lead));
      ++at;
      continue;
    }
    const runtime::Utf8Step step = runtime::decode_utf8_step(text, at);
    if (step.valid) {
      visit(step.code_point);
      at += step.length;
    } else {
      for (std::size_t i = 0; i < step.length; ++i) {
        visit(invalid_base + static_cast<unsigned char>(text[at + i]));
      }
      at += step.length;
    }
  }
}

bool is_ascii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The C locale for this thread's calls, whatever locale the program chose.
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool fnmatch_in_c_locale(const std::string& pattern, const std::string& name) {
  const locale_t previous = uselocale(c_locale());
  const bool matched = fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
  uselocale(previous);
  return matched;
}

}  // namespace

bool is_glob(std::string_view pattern) noexcept {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

GlobPattern::GlobPattern(std::string_view pattern) {
  for_each_character(pattern, [this](char32_t c) {
    if (c >= 0x80) wide_.push_back(c);
  });
  std::sort(wide_.begin(), wide_.end());
  wide_.erase(std::unique(wide_.begin(), wide_.end()), wide_.end());
  if (wide_.size() > max_wide) {
    raise_failure("the glob " + quoted_text(pattern) + " holds " + std::to_string(wide_.size()) +
                  " different non-ASCII characters, more than the " + std::to_string(max_wide) +
                  " a glob may hold");
  }
  bytes_ = in_bytes(pattern);
}

// The pattern's i-th character is 0x81 + 2i; the gaps around them 0x80 + 2i.
unsigned char GlobPattern::byte_of(char32_t character) const noexcept {
  if (character < 0x80) return static_cast<unsigned char>(character);
  const auto at = std::lower_bound(wide_.begin(), wide_.end(), character);
  const auto index = static_cast<unsigned>(at - wide_.begin());
  const bool found = at != wide_.end() && *at == character;
  return static_cast<unsigned char>(0x80 + 2 * index + (found ? 1 : 0));
}

std::string GlobPattern::in_bytes(std::string_view text) const {
  std::string bytes;
  bytes.reserve(text.size());
  for_each_character(text, [&](char32_t c) { bytes += static_cast<char>(byte_of(c)); });
  return bytes;
}

bool GlobPattern::matches(std::string_view name) const {
  // An ASCII name is its own bytes: every pattern byte above 0x7F stands above all of them, as
  // the characters it stands for do.
  return fnmatch_in_c_locale(bytes_, is_ascii(name) ? std::string(name) : in_bytes(name));
}

}  // namespace vesk::runner
