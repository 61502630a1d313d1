// The text checks; the regular expressions of check_matches are built here (pattern_match), so
// that no test source sees the engine.
#include "vesk/text_checks.hpp"

#include <string>

#include "runtime/failure/pattern_match.hpp"
#include "vesk/quoted_text.hpp"

namespace vesk::detail {
namespace {

struct RelationWords {
  std::string_view expression;  ///< What the first line says does not hold.
  std::string_view text_label;  ///< Right-aligned with other_label.
  std::string_view other_label;
};

// No default label, so a compiler that warns on unhandled enumerators can point out a relation
// added without words; matches leaves the switch for the return below, which also gives every path
// a value.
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

// A null text shows as bare nullptr, while a text that spells nullptr shows in quotes, so the two
// stay distinct in a message.
std::string shown(CheckedText text) {
  return text.null ? std::string("nullptr") : quoted_text(text.text);
}

// Whether the relation holds; for a pattern that is none or that the engine gave up on, the
// check's own message instead.
bool holds(TextRelation relation, std::string_view text, std::string_view other,
           std::string& pattern_error) {
  switch (relation) {
    case TextRelation::contains:
      // An empty part is found at index 0 of every text, even an empty one, so contains then holds
      // and lacks fails.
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
  const runtime::PatternVerdict verdict = runtime::match_whole_text(text, other);
  switch (verdict.kind) {
    case runtime::PatternVerdict::Kind::Matches:
      return true;
    case runtime::PatternVerdict::Kind::DoesNotMatch:
      return false;
    case runtime::PatternVerdict::Kind::BadPattern:
      // A non-empty pattern_error tells check_text that the false returned here is no verdict on
      // the text.
      pattern_error =
          "check_matches needs a valid pattern, not " + quoted_text(other) + ": " + verdict.reason;
      return false;
    case runtime::PatternVerdict::Kind::GaveUp:
      break;
  }
  pattern_error = "check_matches gave up on pattern " + quoted_text(other) + " over a text of " +
                  std::to_string(text.size()) + " bytes: " + verdict.reason +
                  " (a pattern with fewer ways to match the same text stays within the limit)";
  return false;
}

// For lacks with text "disk error", part "error" and message "log", the first line ends in
// "failed: log", the two quoted values follow, and the last line is " found at index 5".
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
  // With both sides non-null, lacks fails only when the part occurs, so find gives a real index
  // here, not npos. It counts bytes of the raw text, not of the escaped form shown above it.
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
  // A null on either side fails every relation, lacks included, and the short circuit keeps holds
  // from running on it.
  if (!text.null && !other.null && holds(relation, text.text, other.text, pattern_error)) return;
  // The pattern's own error replaces the relation message, and the caller's message is left out of
  // it.
  if (!pattern_error.empty()) {
    fail(severity, pattern_error, location);
    return;
  }
  fail(severity, relation_message(relation, text, other, message), location);
}

}  // namespace vesk::detail
