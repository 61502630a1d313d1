// Whole-text regular expression matches for check_matches, by an engine that keeps its state on
// the heap within set limits: a long text or a pattern that backtracks without end gives a
// verdict, never a stack overflow or a hang.
#pragma once

#include <string>
#include <string_view>

namespace vesk::runtime {

struct PatternVerdict {
  enum class Kind : unsigned char { Matches, DoesNotMatch, BadPattern, GaveUp };
  Kind kind = Kind::DoesNotMatch;
  /// Why, for BadPattern (where the pattern goes wrong) and GaveUp (the limit reached).
  std::string reason;
};

/// Whether `pattern` matches all of `text`, both taken as bytes.
[[nodiscard]] PatternVerdict match_whole_text(std::string_view text, std::string_view pattern);

}  // namespace vesk::runtime
