/*
 * Decides whether a test name matches one of a set of patterns. The constructor sorts the patterns
 * into a hash set for exact names, a short list of substrings or, past eight substrings, an
 * Aho-Corasick automaton, with globs kept aside. `matches` then asks whichever of these was
 * filled, and an empty `states_` tells it that no automaton was built. Nothing changes after
 * construction.
 */
#include "runner/control/name_matcher.hpp"

#include <algorithm>
#include <deque>

namespace vesk::runner {
namespace {

// The trie while it is built: children kept sorted by byte, flattened afterwards.
struct TrieNode {
  std::vector<std::pair<unsigned char, std::uint32_t>> children;
  bool terminal = false;
};

// Node 0 is the root, and patterns with a common prefix share its nodes: "ab" and "ac" give four
// nodes in all.
std::vector<TrieNode> build_trie(std::span<const std::string_view> patterns) {
  std::vector<TrieNode> trie(1);
  for (const std::string_view pattern : patterns) {
    std::uint32_t node = 0;
    for (const char c : pattern) {
      const auto byte = static_cast<unsigned char>(c);
      auto& children = trie[node].children;
      const auto found =
          std::lower_bound(children.begin(), children.end(), byte,
                           [](const auto& child, unsigned char b) { return child.first < b; });
      if (found != children.end() && found->first == byte) {
        node = found->second;
        continue;
      }
      const auto next = static_cast<std::uint32_t>(trie.size());
      // This insertion must come before `emplace_back`, which may reallocate `trie` and leave
      // `children` dangling.
      children.insert(found, {byte, next});
      trie.emplace_back();
      node = next;
    }
    // A repeated pattern marks the same node again, and an empty one marks the root.
    trie[node].terminal = true;
  }
  return trie;
}

// Up to this many substring patterns, one search per pattern is faster than the automaton.
constexpr std::size_t few_patterns = 8;

}  // namespace

NameMatcher::NameMatcher(std::span<const std::string> patterns, bool exact, bool globs)
    : exact_(exact) {
  if (exact_) {
    exact_names_.reserve(patterns.size());
    for (const std::string& pattern : patterns) exact_names_.insert(pattern);
    return;
  }
  std::vector<std::string_view> substrings;
  substrings.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    if (globs && is_glob(pattern)) {
      globs_.emplace_back(pattern);
    } else {
      substrings.push_back(pattern);
    }
  }
  if (substrings.size() <= few_patterns) {
    few_ = std::move(substrings);
  } else {
    build_automaton(substrings);
  }
}

bool NameMatcher::matches(std::string_view name) const {
  if (exact_) return exact_names_.contains(name);
  // The substrings answer as they did before globs; the globs are asked only where there are
  // any, out of this loop's way.
  if (states_.empty()) {
    for (const std::string_view pattern : few_) {
      if (name.find(pattern) != std::string_view::npos) return true;
    }
  } else if (automaton_matches(name)) {
    return true;
  }
  return !globs_.empty() && glob_matches(name);
}

bool NameMatcher::glob_matches(std::string_view name) const {
  return std::any_of(globs_.begin(), globs_.end(),
                     [name](const GlobPattern& glob) { return glob.matches(name); });
}

void NameMatcher::build_automaton(std::span<const std::string_view> patterns) {
  const std::vector<TrieNode> trie = build_trie(patterns);
  // States keep the trie's indices, so an edge's target is valid in both.
  states_.resize(trie.size());
  for (std::size_t i = 0; i < trie.size(); ++i) {
    State& state = states_[i];
    state.output = trie[i].terminal;
    state.first_edge = static_cast<std::uint32_t>(edges_.size());
    state.edge_count = static_cast<std::uint32_t>(trie[i].children.size());
    // Appending in the trie's order keeps each state's edges contiguous and sorted, as the binary
    // search in `step` needs.
    for (const auto& [byte, target] : trie[i].children) edges_.push_back({byte, target});
  }
  for (const auto& [byte, target] : trie[0].children) root_next_[byte] = target;

  // Breadth first, so that every state's failure target is complete before its children's.
  std::deque<std::uint32_t> pending;
  // First-level states keep a failure target of 0: `step(0, byte)` would give the state itself,
  // and `step` would then loop forever.
  for (const auto& [byte, target] : trie[0].children) pending.push_back(target);
  while (!pending.empty()) {
    const std::uint32_t node = pending.front();
    pending.pop_front();
    for (const auto& [byte, child] : trie[node].children) {
      const std::uint32_t fail = node == 0 ? 0 : step(states_[node].fail, byte);
      states_[child].fail = fail;
      // With "abcd" and "bc", the state for "abc" fails to the one for "bc" and so becomes an
      // output: "xabc" matches although "abcd" never completes.
      states_[child].output = states_[child].output || states_[fail].output;
      pending.push_back(child);
    }
  }
}

// The automaton's transition: the trie's edge, else the failure target's, down to the root.
std::uint32_t NameMatcher::step(std::uint32_t state, unsigned char byte) const {
  // Each failure target is nearer the root than its state, so this loop ends.
  while (state != 0) {
    const State& current = states_[state];
    const Edge* begin = edges_.data() + current.first_edge;
    const Edge* end = begin + current.edge_count;
    const Edge* found = std::lower_bound(begin, end, byte,
                                         [](const Edge& e, unsigned char b) { return e.byte < b; });
    if (found != end && found->byte == byte) return found->target;
    state = current.fail;
  }
  return root_next_[byte];
}

bool NameMatcher::automaton_matches(std::string_view name) const {
  // Tested before the loop because an empty name takes no step.
  if (states_[0].output) return true;  // The empty pattern.
  std::uint32_t state = 0;
  for (const char c : name) {
    // The cast keeps bytes above 127 from becoming negative indices into `root_next_` where `char`
    // is signed.
    state = step(state, static_cast<unsigned char>(c));
    if (states_[state].output) return true;
  }
  return false;
}

}  // namespace vesk::runner
