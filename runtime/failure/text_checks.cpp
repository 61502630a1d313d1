// The text checks; the regular expressions of check_matches are built here, so that no test
// source compiles <regex>.
#include "vesk/text_checks.hpp"

#include <locale>
#include <regex>
#include <string>

#include "vesk/quoted_text.hpp"

namespace vesk::detail {
namespace {

struct RelationWords {
  std::string_view expression;  ///< What the first line says does not hold.
  std::string_view text_label;  ///< Right-aligned with other_label.
  std::string_view other_label;
};

RelationWords words_of(TextRelation relation) {
  switch (relation) {
    case TextRelation::contains:
      return {"text contains part", " text: ", " part: "};
    case TextRelation::lacks:
      return {"text lacks part", " text: ", " part: "};
    case TextRelation::starts_with:
      return {"text starts with prefix", "   text: ", " prefix: "};
    case TextRelation::ends_with:
      return {"text ends with suffix", "   text: ", " suffix: "};
    case TextRelation::matches:
      break;
  }
  return {"text matches pattern", "    text: ", " pattern: "};
}

std::string shown(CheckedText text) {
  return text.null ? std::string("nullptr") : quoted_text(text.text);
}

// A pattern reads the locale's character tables, which the C++ library fills in lazily, one
// character at a time; filled once here, patterns compiled on several test threads at once only
// read them.
void fill_character_tables() {
  static const bool filled = [] {
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    for (int c = 0; c < 256; ++c) {
      (void)ctype.narrow(static_cast<char>(c), '\0');
      (void)ctype.widen(static_cast<char>(c));
    }
    return true;
  }();
  (void)filled;
}

// Whether the relation holds, or the message of a pattern that is none.
bool holds(TextRelation relation, std::string_view text, std::string_view other,
           std::string& pattern_error) {
  switch (relation) {
    case TextRelation::contains:
      return text.find(other) != std::string_view::npos;
    case TextRelation::lacks:
      return text.find(other) == std::string_view::npos;
    case TextRelation::starts_with:
      return text.starts_with(other);
    case TextRelation::ends_with:
      return text.ends_with(other);
    case TextRelation::matches:
      break;
  }
  fill_character_tables();
  try {
    const std::regex pattern(other.begin(), other.end(), std::regex::ECMAScript);
    return std::regex_match(text.begin(), text.end(), pattern);
  } catch (const std::regex_error& error) {
    pattern_error = error.what();
    return false;
  }
}

std::string relation_message(TextRelation relation, CheckedText text, CheckedText other,
                             std::string_view message) {
  const RelationWords words = words_of(relation);
  std::string out = "assertion `";
  out += words.expression;
  out += "` failed";
  if (!message.empty()) {
    out += ": ";
    out += message;
  }
  out += '\n';
  out += words.text_label;
  out += shown(text);
  out += '\n';
  out += words.other_label;
  out += shown(other);
  if (relation == TextRelation::lacks && !text.null && !other.null) {
    out += "\n found at index ";
    out += std::to_string(text.text.find(other.text));
  }
  return out;
}

}  // namespace

void check_text(Severity severity, TextRelation relation, CheckedText text, CheckedText other,
                std::string_view message, const std::source_location& location) {
  std::string pattern_error;
  if (!text.null && !other.null && holds(relation, text.text, other.text, pattern_error)) return;
  if (!pattern_error.empty()) {
    fail(severity,
         "check_matches needs a valid pattern, not " + quoted_text(other.text) + ": " +
             pattern_error,
         location);
    return;
  }
  fail(severity, relation_message(relation, text, other, message), location);
}

}  // namespace vesk::detail
