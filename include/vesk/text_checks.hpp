// Checks on texts: what a text contains or lacks, starts or ends with, or matches as a whole. Each
// has its expect_ form. Texts are std::string, std::string_view, C strings and literals; a null C
// string is no text and fails every check. The failures read
//
//     assertion `text contains part` failed
//      text: "hello"
//      part: "world"
#pragma once

#include <source_location>
#include <string_view>

#include "vesk/checks.hpp"

namespace vesk::detail {

enum class TextRelation : unsigned char { contains, lacks, starts_with, ends_with, matches };

/// A text to check; `null` for a null C string.
struct CheckedText {
  std::string_view text;
  bool null = false;
};

template <typename T>
CheckedText checked_text(const T& value) {
  if (is_null(value)) return {{}, true};
  return {std::string_view(value), false};
}

/// Fails unless `text` stands in `relation` to `other`. A check_matches pattern is a PCRE2
/// regular expression that must match the whole text; one that is no valid pattern fails.
void check_text(Severity severity, TextRelation relation, CheckedText text, CheckedText other,
                std::string_view message, const std::source_location& location);

}  // namespace vesk::detail

namespace vesk {

#define VESK_DETAIL_TEXT_CHECK(name, relation, severity)                                       \
  template <typename T, typename P>                                                            \
  void name(const T& text, const P& other, std::string_view message,                           \
            std::source_location location = std::source_location::current()) {                 \
    static_assert(detail::Texty<T> && detail::Texty<P>, "vesk::" #name " takes two texts");    \
    if constexpr (detail::Texty<T> && detail::Texty<P>) {                                      \
      detail::check_text(severity, detail::TextRelation::relation, detail::checked_text(text), \
                         detail::checked_text(other), message, location);                      \
    }                                                                                          \
  }                                                                                            \
  template <typename T, typename P>                                                            \
  void name(const T& text, const P& other,                                                     \
            std::source_location location = std::source_location::current()) {                 \
    name(text, other, std::string_view(), location);                                           \
  }

/// check_contains(text, part): `part` occurs in `text`.
VESK_DETAIL_TEXT_CHECK(check_contains, contains, detail::Severity::fatal)
/// check_lacks(text, part): `part` occurs nowhere in `text`; the failure says where it does.
VESK_DETAIL_TEXT_CHECK(check_lacks, lacks, detail::Severity::fatal)
/// check_starts_with(text, prefix).
VESK_DETAIL_TEXT_CHECK(check_starts_with, starts_with, detail::Severity::fatal)
/// check_ends_with(text, suffix).
VESK_DETAIL_TEXT_CHECK(check_ends_with, ends_with, detail::Severity::fatal)
/// check_matches(text, pattern): the regular expression (PCRE2, close to ECMAScript) matches all
/// of `text`.
VESK_DETAIL_TEXT_CHECK(check_matches, matches, detail::Severity::fatal)
VESK_DETAIL_TEXT_CHECK(expect_contains, contains, detail::Severity::expectation)
VESK_DETAIL_TEXT_CHECK(expect_lacks, lacks, detail::Severity::expectation)
VESK_DETAIL_TEXT_CHECK(expect_starts_with, starts_with, detail::Severity::expectation)
VESK_DETAIL_TEXT_CHECK(expect_ends_with, ends_with, detail::Severity::expectation)
VESK_DETAIL_TEXT_CHECK(expect_matches, matches, detail::Severity::expectation)

#undef VESK_DETAIL_TEXT_CHECK

}  // namespace vesk
