// The many-pattern name matcher against the plain one-pattern-at-a-time rule, and its globs.
#include "runner/control/name_matcher.hpp"

#include "runner/control/glob.hpp"
#include "tests/support/check_cases.hpp"
#include "vesk/quoted_text.hpp"

#include <algorithm>
#include <optional>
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

// A glob reads characters. Plain fnmatch gets the rows of non-ASCII characters wrong on bytes
// (the C locale), and "a??c" and "???" wrong in a UTF-8 locale too, where glibc's
// tries bytes after the characters.
struct GlobCase {
  const char* pattern;
  const char* name;
  bool matches;
};

const std::vector<GlobCase> glob_cases = {
    {"tests::*", "tests::alpha", true},
    {"*alpha", "tests::alpha", true},
    {"alpha*", "tests::alpha", false},  // The whole name, not a part of it.
    {"*::x", "a::b::x", true},          // `*` crosses "::" and "/" alike.
    {"a/*", "a/b/c", true},
    {".*", ".hidden", true},
    {"*", "", true},
    {"?", "", false},
    {"a?c", "abc", true},
    {"a?c",
     "a\xc3\xa9"
     "c",
     true},  // "aéc": bytes would need "a??c".
    {"a??c",
     "a\xc3\xa9"
     "c",
     false},
    {"?", "\xe6\x97\xa5", true},  // "日", three bytes.
    {"???", "\xe6\x97\xa5", false},
    {"[\xc3\xa9]", "\xc3\xa9", true},  // "[é]" holds one character.
    {"[!\xc3\xa9]", "e", true},
    {"[!\xc3\xa9]", "\xc3\xa9", false},
    {"[!x]", "\xc3\xa9", true},
    {"[a-\xc3\xa9]", "\xc3\xa4", true},   // "ä" (U+00E4) lies in [a-é] (U+00E9)...
    {"[a-\xc3\xa9]", "\xc3\xaa", false},  // ... "ê" (U+00EA) does not,
    {"[a-\xc3\xa9]", "z", true},          // and every ASCII letter after "a" does.
    {"*\xc3\xa9*", "caf\xc3\xa9 au lait", true},
    {"*\xc3\x89*", "caf\xc3\xa9", false},  // Case matters: "É" is not "é".
    {"\\*", "*", true},                    // A backslash takes the next character as it is.
    {"\\*", "a", false},
    {"a?b",
     "a\xff"
     "b",
     true},  // A byte that is no UTF-8 is one character.
    {"a*", "a\xff\xfe", true},
    {"*[[:alpha:]]", "a1b", true},
};

VESK_TEST(globs_match_whole_names_by_character) {
  for (const GlobCase& c : glob_cases) {
    vesk::expect_eq(GlobPattern(c.pattern).matches(c.name), c.matches,
                    std::string("pattern \"") + c.pattern + "\", name \"" + c.name + "\"");
  }
}

VESK_TEST(a_glob_of_more_different_non_ascii_characters_than_it_can_hold_is_refused) {
  std::string pattern = "*";
  for (char32_t c = 0x100; c < 0x100 + 64; ++c) {
    pattern += static_cast<char>(0xC0 | (c >> 6));
    pattern += static_cast<char>(0x80 | (c & 0x3F));
  }
  const std::optional<std::string> refusal =
      test_support::failure_of([&] { static_cast<void>(GlobPattern(pattern)); });
  VESK_CHECK(refusal.has_value());
  vesk::expect_eq(*refusal, "the glob " + vesk::quoted_text(pattern) +
                                " holds 64 different non-ASCII characters, more than the 63 a "
                                "glob may hold");
  pattern.resize(pattern.size() - 2);  // 63: it holds them.
  VESK_EXPECT(GlobPattern(pattern).matches(pattern.substr(1)));
}

// With globs on, a pattern with `*` or `?` is a glob and the others substrings; --exact makes
// every pattern a whole name.
VESK_TEST(globs_sit_beside_substring_patterns_unless_exact) {
  const std::vector<std::string> patterns = {"alpha", "*::gamm?"};
  struct Row {
    bool exact;
    bool globs;
    const char* name;
    bool matches;
  };
  const std::vector<Row> rows = {
      {false, true, "x::alpha_beta", true},   {false, true, "tests::gamma", true},
      {false, true, "tests::gamma_x", false}, {false, false, "tests::gamma", false},
      {false, false, "a*::gamm?b", true},     {true, true, "*::gamm?", true},
      {true, true, "tests::gamma", false},
  };
  for (const Row& row : rows) {
    const NameMatcher matcher(patterns, row.exact, row.globs);
    vesk::expect_eq(
        matcher.matches(row.name), row.matches,
        std::string(row.name) + (row.exact ? " exact" : "") + (row.globs ? " globs" : ""));
  }
}

}  // namespace
}  // namespace name_matcher
