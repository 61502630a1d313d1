// Matching test names against many patterns at once, in time linear in the name's length.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "runner/control/glob.hpp"

namespace vesk::runner {

/// Tells whether a name contains (or, when exact, equals) at least one of a set of patterns, or
/// is matched whole by one of its globs. Byte-wise and case-sensitive but for the globs, which
/// read characters. The patterns must outlive the matcher.
class NameMatcher {
 public:
  /// Builds the matcher for `patterns`; an empty set matches nothing. With `globs`, a pattern
  /// with `*` or `?` is a glob (glob.hpp) unless `exact`.
  NameMatcher(std::span<const std::string> patterns, bool exact, bool globs = false);

  /// True when `name` matches at least one pattern.
  [[nodiscard]] bool matches(std::string_view name) const;

 private:
  // Substring patterns go into one automaton (a trie with failure links) so that a name is read
  // once, whatever the number of patterns.
  struct State {
    std::uint32_t fail = 0;
    std::uint32_t first_edge = 0;  // Into edges_, sorted by byte.
    std::uint32_t edge_count = 0;
    bool output = false;  // A pattern ends here or at a state the failure links reach.
  };
  struct Edge {
    unsigned char byte;
    std::uint32_t target;
  };

  void build_automaton(std::span<const std::string_view> patterns);
  [[nodiscard]] std::uint32_t step(std::uint32_t state, unsigned char byte) const;
  [[nodiscard]] bool automaton_matches(std::string_view name) const;
  [[nodiscard]] bool glob_matches(std::string_view name) const;

  bool exact_;
  std::unordered_set<std::string_view> exact_names_;
  std::vector<std::string_view> few_;  // A few patterns: plain searches beat the automaton.
  std::vector<GlobPattern> globs_;
  std::vector<State> states_;
  std::vector<Edge> edges_;
  std::uint32_t root_next_[256] = {};  // The root's transitions, dense: most bytes stay there.
};

}  // namespace vesk::runner
