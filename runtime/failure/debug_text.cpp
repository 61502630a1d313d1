// The texts of the built-in kinds of value in a failed check's message, and the output stream a
// value's own operator<< writes into.
#include <sstream>
#include <string>
#include <typeinfo>

#include "vesk/checks.hpp"
#include "vesk/exception_value.hpp"
#include "vesk/quoted_text.hpp"

namespace vesk::detail {
namespace {

// Each call has a stream of its own, so flags or precision set by one value cannot carry over into
// the next text.
template <typename T>
std::string streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return std::move(out).str();
}

// The UTF-8 form of code points; what is no Unicode scalar value becomes U+FFFD.
void append_utf8(std::string& out, char32_t code) {
  // Replaced before encoding, as surrogates and values past U+10FFFF would give bytes that are not
  // valid UTF-8. A negative wchar_t, cast to char32_t, is a huge value and ends here too.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  const auto byte = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    // Five bits, then six: U+00E9 gives 0xC0 | 0x03 = C3 and 0x80 | 0x29 = A9.
    byte(0xC0 | (code >> 6));
    byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // Four bits, then six and six: U+20AC gives E2 82 AC.
    byte(0xE0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    // Three bits, then three times six: U+1F600 gives F0 9F 98 80.
    byte(0xF0 | (code >> 18));
    byte(0x80 | ((code >> 12) & 0x3F));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

std::string utf8_of(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    // The size is tested before the next unit is read, so a high surrogate at the very end counts
    // as a lone one.
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) {
      // Ten bits from each half, on top of 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // U+1F600.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00U));
      ++i;
    } else {
      append_utf8(out, unit);  // A lone surrogate becomes U+FFFD.
    }
  }
  return out;
}

std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (const char32_t code : text) append_utf8(out, code);
  return out;
}

/// `prefix` and the quoted text; between single quotes for a character.
std::string prefixed(std::string_view prefix, std::string_view utf8, bool character) {
  std::string quoted = quoted_text(utf8);
  // Swaps the one-character delimiters of quoted_text for single quotes; what lies between,
  // escapes included, stays as it is.
  if (character) quoted = "'" + quoted.substr(1, quoted.size() - 2) + "'";
  return std::string(prefix) + quoted;
}

}  // namespace

Text wide_char_text(wchar_t value) {
  return Text(prefixed("L", utf8_of(std::u32string(1, static_cast<char32_t>(value))), true));
}

Text wide_char_text(char8_t value) {
  // One code unit: a character of its own only below 0x80.
  const char byte = static_cast<char>(value);
  // The byte skips append_utf8: 0xC3 alone is a piece of a character, not U+00C3.
  return Text(prefixed("u8", std::string_view(&byte, 1), true));
}

Text wide_char_text(char16_t value) {
  return Text(prefixed("u", utf8_of(std::u16string_view(&value, 1)), true));
}

Text wide_char_text(char32_t value) {
  return Text(prefixed("U", utf8_of(std::u32string_view(&value, 1)), true));
}

Text wide_text(std::wstring_view value) {
  std::u32string codes;
  // Each wchar_t is taken as a whole code point; surrogate pairs are not joined on this path.
  for (const wchar_t c : value) codes += static_cast<char32_t>(c);
  return Text(prefixed("L", utf8_of(codes), false));
}

Text wide_text(std::u8string_view value) {
  // The bytes are UTF-8 already, so they are only viewed as char, which may alias any object.
  return Text(prefixed(
      "u8", std::string_view(reinterpret_cast<const char*>(value.data()), value.size()), false));
}

Text wide_text(std::u16string_view value) {
  return Text(prefixed("u", utf8_of(value), false));
}

Text wide_text(std::u32string_view value) {
  return Text(prefixed("U", utf8_of(value), false));
}

Text char_pointer_text(const void* address, const Text& text) {
  // A null address makes `text` irrelevant, so it is dropped.
  if (address == nullptr) return "nullptr";
  return (Text(text) += " at ") += pointer_text(address);
}

Text char_text(char value) {
  const std::string quoted = quoted_text(std::string_view(&value, 1));
  return Text("'" + quoted.substr(1, quoted.size() - 2) + "'");
}

Text c_string_text(const char* value) {
  // Null is answered before quoted_text and left unquoted, so it reads differently from the string
  // "nullptr".
  return Text(value == nullptr ? std::string("nullptr") : quoted_text(value));
}

Text signed_text(long long value) {
  return Text(std::to_string(value));
}

Text unsigned_text(unsigned long long value) {
  return Text(std::to_string(value));
}

Text pointer_text(const void* value) {
  // A null pointer is 0 whatever the C++ library: libc++'s streams would print "(nil)".
  if (value == nullptr) return "0";
  return Text(streamed(value));
}

// For this type the stream picks its character overload: the text is the characters up to the NUL,
// not an address.
Text pointer_text(const signed char* value) {
  return Text(streamed(value));
}

Text pointer_text(const unsigned char* value) {
  return Text(streamed(value));
}

Text enum_text(const std::type_info& type, long long value) {
  return Text(demangled_type_name(type.name()) + "(" + std::to_string(value) + ")");
}

// An overload apart from the signed one, so that large values keep their sign: the highest 64-bit
// value reads 18446744073709551615, not -1.
Text enum_text(const std::type_info& type, unsigned long long value) {
  return Text(demangled_type_name(type.name()) + "(" + std::to_string(value) + ")");
}

Text unprintable_text(const std::type_info& type) {
  return Text("<unprintable value of type `" + demangled_type_name(type.name()) + "`>");
}

// Units are matched by exact numerator and denominator, so the ratio must come in lowest terms:
// 1/1000 is "ms", but 1000/1000000 would read "[1000/1000000]s".
Text duration_unit(long long num, long long den) {
  struct Unit {
    long long num;
    long long den;
    const char* suffix;
  };
  // The suffixes of the standard's units; "µs" as the standard spells it.
  static constexpr Unit units[] = {
      {1, 1'000'000'000'000'000'000, "as"},
      {1, 1'000'000'000'000'000, "fs"},
      {1, 1'000'000'000'000, "ps"},
      {1, 1'000'000'000, "ns"},
      {1, 1'000'000, "\u00b5s"},
      {1, 1'000, "ms"},
      {1, 100, "cs"},
      {1, 10, "ds"},
      {1, 1, "s"},
      {10, 1, "das"},
      {100, 1, "hs"},
      {1'000, 1, "ks"},
      {1'000'000, 1, "Ms"},
      {1'000'000'000, 1, "Gs"},
      {60, 1, "min"},
      {3'600, 1, "h"},
      {86'400, 1, "d"},
  };
  for (const Unit& unit : units) {
    if (unit.num == num && unit.den == den) return Text(unit.suffix);
  }
  // A period with no suffix of its own is spelled as seconds: 2/1 gives "[2]s" and 1/30 gives
  // "[1/30]s".
  if (den == 1) return Text("[" + std::to_string(num) + "]s");
  return Text("[" + std::to_string(num) + "/" + std::to_string(den) + "]s");
}

// `print` alone knows the type behind `value`; with the type erased, one function here serves all
// streamed types.
Text streamed_text(void (*print)(std::ostream&, const void*), const void* value) {
  std::ostringstream out;
  print(out, value);
  return Text(out.view());
}

}  // namespace vesk::detail
