// The many-pattern name matcher against the plain one-pattern-at-a-time rule.
#include "runner/control/name_matcher.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <vesk/test.hpp>

namespace name_matcher {
namespace {

using namespace vesk;
using namespace vesk::runner;

bool naive_matches(const std::vector<std::string>& patterns, bool exact, const std::string& name) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return exact ? name == pattern : name.find(pattern) != std::string::npos;
  });
}

struct PatternSet {
  const char* label;
  std::vector<std::string> patterns;
};

const std::vector<PatternSet>& pattern_sets() {
  static const std::vector<PatternSet> sets = {
      {"none", {}},
      {"empty pattern", {""}},
      {"empty among others", {"zz", "", "q"}},
      {"one", {"ab"}},
      {"overlapping", {"abab", "bab", "aba", "b\xff"}},
      // A short pattern found only through the failure link of a longer one's partial match.
      {"inside a longer one", {"abcd", "bc"}},
      {"suffix chain", {"aaab", "aab", "ab"}},
      {"prefixes", {"a", "ab", "abc"}},
      {"longer than every name", {"abababababababab", "tests::alpha_beta_gamma_delta"}},
      {"non-ASCII bytes", {"\xc3\xbc", "\xff\xfe", std::string("a\0b", 3), "\x80"}},
      {"duplicates", {"ba", "ba", "ba"}},
      {"case", {"Alpha", "BETA"}},
  };
  return sets;
}

// Every string over a small alphabet up to a length, plus a few realistic names.
std::vector<std::string> names() {
  const std::string alphabet = {'a', 'b', 'c', '\xff', '\0'};
  std::vector<std::string> out = {"",
                                  "tests::alpha",
                                  "tests::alpha_beta",
                                  "tests::Beta",
                                  "m\xc3\xbc"
                                  "de",
                                  "\xff\xfe\xfd",
                                  "\x80\x80",
                                  std::string("a\0b", 3)};
  std::vector<std::string> layer = {""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> next;
    for (const std::string& prefix : layer) {
      for (const char c : alphabet) next.push_back(prefix + c);
    }
    out.insert(out.end(), next.begin(), next.end());
    layer = std::move(next);
  }
  return out;
}

// A few patterns are searched one by one; these fillers, which no name contains, push a set past
// that so the automaton decides too.
std::vector<std::string> with_fillers(std::vector<std::string> patterns) {
  for (char i = 1; i <= 9; ++i) patterns.push_back(std::string("\x01#") + i);
  return patterns;
}

VESK_TEST(agrees_with_the_plain_rule_for_every_name_and_pattern_set) {
  const std::vector<std::string> all_names = names();
  for (const PatternSet& set : pattern_sets()) {
    for (const bool exact : {false, true}) {
      for (const std::vector<std::string>& patterns : {set.patterns, with_fillers(set.patterns)}) {
        const NameMatcher matcher(patterns, exact);
        for (const std::string& name : all_names) {
          vesk::check_eq(matcher.matches(name), naive_matches(patterns, exact, name),
                         std::string(set.label) + (exact ? " (exact)" : " (substring)") + " with " +
                             std::to_string(patterns.size()) + " patterns, name of " +
                             std::to_string(name.size()) + " bytes: \"" + name + "\"");
        }
      }
    }
  }
}

VESK_TEST(many_patterns_agree_with_the_plain_rule) {
  // Enough patterns that sharing prefixes and failure links cross many states.
  std::vector<std::string> patterns;
  for (int i = 0; i < 500; ++i) patterns.push_back("t" + std::to_string(i * 7919 % 10007) + "_");
  const std::vector<std::string> candidates = {"t1_",    "xt7919_y", "t10006_",  "t100_",
                                               "t79_t1", "t",        "_t15838_", "tt23757_"};
  for (const bool exact : {false, true}) {
    const NameMatcher matcher(patterns, exact);
    for (const std::string& name : candidates) {
      vesk::expect_eq(matcher.matches(name), naive_matches(patterns, exact, name), name);
    }
  }
}

}  // namespace
}  // namespace name_matcher
