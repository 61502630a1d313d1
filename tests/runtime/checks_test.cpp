// The checks' failure texts, and which comparisons hold, as one table of cases.
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <vesk/failure_collector.hpp>
#include <vesk/test.hpp>

#include "tests/support/check_cases.hpp"

namespace sample {

// Runs failing and holding checks and compares the text each one raises with an exact expectation.
// The small types in `sample` each take a different route to being printed: by type name and
// number, through their own operator<<, or as unprintable. A table pairs each callable with its
// expected message, or with nullopt when the checks in it must hold, and its rows are handed one
// by one to a shared helper. A second test runs checks under a failure collector and compares the
// source location carried by each thrown failure with its own position.
enum class Color { Red, Green };
// Being unscoped, its values convert implicitly to int and could be streamed as plain numbers. The
// table still expects `sample::Plain(1)` for `One`.
enum Plain { Zero, One, Two };
enum class Suit { Hearts };
// It sits in the enumeration's own namespace so that argument-dependent lookup finds it from
// templates defined elsewhere. The value needs no name, as there is a single enumerator.
inline std::ostream& operator<<(std::ostream& out, Suit) {
  return out << "hearts";
}

// Equality without operator<<: the comparison compiles, but the message can name only the type, so
// both sides print alike even though 1 and 2 differ.
struct Opaque {
  int value;
  bool operator==(const Opaque&) const = default;
};

struct Point {
  int x;
  int y;
  bool operator==(const Point&) const = default;
};
// Gives the exact form the table expects, so Point{1, 2} prints as (1, 2).
inline std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << "(" << p.x << ", " << p.y << ")";
}

}  // namespace sample

namespace checks {
namespace {

using namespace vesk;
using Case = test_support::CheckCase;

VESK_TEST(failure_texts_show_both_values_and_hold_when_they_should) {
  // Typed as a C string rather than passed as a bare nullptr, so the checks receive a null pointer
  // of the type they otherwise treat as text.
  const char* const null_text = nullptr;
  // Its characters are stored apart from the literal "ab". Comparing pointers would find the two
  // different and check_ne would hold; the row expects it to fail, which takes a comparison of
  // contents.
  const std::string ab = "ab";
  // Ordered comparisons with NaN are false, so check_le fails against 1.0, and check_near fails
  // even with a tolerance of 1e300.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Some rows capture the locals above by reference, so the table must be run before this function
  // returns.
  const std::vector<Case> cases = {
      // Integers print in decimal and compare by value, whatever their signedness.
      {"int eq", [] { check_eq(2 + 2, 5); },
       "assertion `left == right` failed\n  left: 4\n right: 5"},
      {"mixed signs eq", [] { check_eq(-1, 4294967295U); },
       "assertion `left == right` failed\n  left: -1\n right: 4294967295"},
      {"mixed signs lt", [] { check_lt(3U, -1); },
       "assertion `left < right` failed\n  left: 3\n right: -1"},
      {"ne", [] { check_ne(7L, 7); }, "assertion `left != right` failed\n  left: 7\n right: 7"},
      {"le", [] { check_le(3, 2); }, "assertion `left <= right` failed\n  left: 3\n right: 2"},
      {"gt", [] { check_gt(2, 2); }, "assertion `left > right` failed\n  left: 2\n right: 2"},
      {"ge with message", [] { check_ge(1, 2, "rows"); },
       "assertion `left >= right` failed: rows\n  left: 1\n right: 2"},
      {"holding int checks",
       [] {
         check_eq(std::uint64_t{5}, 5);
         // The built-in comparison would convert -1 to unsigned, giving 4294967295 with a 32-bit
         // int, and find it not less than 0. The check holds only if signs are respected.
         check_lt(-1, 0U);
         // Equal operands, here and in check_ge below, pin down that both bounds are inclusive.
         check_le(2, 2);
         check_gt(3, 2);
         check_ge(2, 2);
         check_ne(1, 2);
       },
       std::nullopt},
      // Texts are quoted, so the empty text and a space differ visibly; C strings compare as texts.
      {"empty and space", [] { check_eq(std::string(""), " "); },
       "assertion `left == right` failed\n  left: \"\"\n right: \" \""},
      {"escapes", [] { check_eq(std::string_view("tab\there\n"), "q\"\\"); },
       "assertion `left == right` failed\n  left: \"tab\\there\\n\"\n right: \"q\\\"\\\\\""},
      {"c strings as texts", [&] { check_ne(ab.c_str(), "ab"); },
       "assertion `left != right` failed\n  left: \"ab\"\n right: \"ab\""},
      {"null c string", [&] { check_eq(null_text, "x"); },
       "assertion `left == right` failed\n  left: nullptr\n right: \"x\""},
      {"holding texts",
       [&] {
         check_eq(std::string(ab), ab.c_str());
         // A proper prefix orders before the longer text, so "a" is less than "ab".
         check_lt("a", ab);
         // A null C string takes part in ordering too, and comes below the text "ab".
         check_gt(ab, null_text);
       },
       std::nullopt},
      {"chars", [] { check_eq('a', '\n'); },
       "assertion `left == right` failed\n  left: 'a'\n right: '\\n'"},
      {"bools", [] { check_eq(true, false); },
       "assertion `left == right` failed\n  left: true\n right: false"},
      // Floating values print as the shortest text that reads back the same.
      {"floats", [] { check_eq(0.1 + 0.2, 0.3); },
       "assertion `left == right` failed\n  left: 0.30000000000000004\n right: 0.3"},
      {"float and double", [] { check_gt(1.5F, 2.0); },
       "assertion `left > right` failed\n  left: 1.5\n right: 2"},
      {"nan", [&] { check_le(nan, 1.0); },
       "assertion `left <= right` failed\n  left: nan\n right: 1"},
      {"near", [] { check_near(1.0, 1.25, 0.1); },
       "assertion `|left - right| <= tolerance` failed\n      left: 1\n     right: 1.25\n "
       "tolerance: 0.1"},
      {"near with message", [&] { check_near(nan, 0.0, 1e300, "converges"); },
       "assertion `|left - right| <= tolerance` failed: converges\n      left: nan\n     right: "
       "0\n tolerance: 1e+300"},
      {"near with a negative tolerance", [] { check_near(1.0, 1.0, -0.5); },
       "check_near needs a tolerance of zero or more, not -0.5"},
      {"holding near",
       [] {
         check_near(1.0, 1.0 + 1e-12, 1e-9);
         // The difference is exactly 0.5, and both 2.5 and 0.5 are exact in binary, so this shows
         // that a difference equal to the tolerance still holds. It also mixes int, float and
         // double.
         check_near(2, 2.5F, 0.5);
         // Zero is the smallest tolerance accepted, and equal values hold under it; the row above
         // shows -0.5 being refused.
         check_near(3.0, 3.0, 0);
       },
       std::nullopt},
      // Enumerations print through their operator<< when they have one, else as Type(N).
      {"scoped enum", [] { check_eq(sample::Color::Red, sample::Color::Green); },
       "assertion `left == right` failed\n  left: sample::Color(0)\n right: sample::Color(1)"},
      {"unscoped enum", [] { check_eq(sample::One, sample::Two); },
       "assertion `left == right` failed\n  left: sample::Plain(1)\n right: sample::Plain(2)"},
      {"enum with operator<<", [] { check_ne(sample::Suit::Hearts, sample::Suit::Hearts); },
       "assertion `left != right` failed\n  left: hearts\n right: hearts"},
      // Other values: through operator<<, as ranges of printed elements, or by their type.
      {"streamable",
       [] {
         // Only y differs, so the defaulted equality has to look past the first member.
         check_eq(sample::Point{1, 2}, sample::Point{1, 3});
       },
       "assertion `left == right` failed\n  left: (1, 2)\n right: (1, 3)"},
      {"ranges",
       [] {
         // The empty element prints as a quoted "" and the empty vector as [], so the two can't be
         // confused.
         check_eq(std::vector<std::string>{"a", ""}, std::vector<std::string>{});
       },
       "assertion `left == right` failed\n  left: [\"a\", \"\"]\n right: []"},
      {"unprintable", [] { check_eq(sample::Opaque{1}, sample::Opaque{2}); },
       "assertion `left == right` failed\n  left: <unprintable value of type `sample::Opaque`>\n "
       "right: <unprintable value of type `sample::Opaque`>"},
      // check_throws names the expected type and what was thrown instead.
      {"nothing thrown", [] { check_throws<std::out_of_range>([] {}); },
       "assertion `callable throws std::out_of_range` failed\n thrown: nothing"},
      {"other exception",
       [] { check_throws<std::out_of_range>([] { throw std::runtime_error("boom"); }, "at"); },
       "assertion `callable throws std::out_of_range` failed: at\n thrown: std::runtime_error: "
       "\"boom\""},
      {"non-exception value", [] { check_throws<std::exception>([] { throw 42; }); },
       "assertion `callable throws std::exception` failed\n thrown: int"},
      {"a failing check inside passes through",
       [] { check_throws<std::exception>([] { check_eq(1, 2); }); },
       "assertion `left == right` failed\n  left: 1\n right: 2"},
      {"derived exception holds",
       [] { check_throws<std::logic_error>([] { throw std::out_of_range("x"); }); }, std::nullopt},
      // A comparison in VESK_CHECK also shows both values, on a line after the condition.
      {"condition with message", [] { VESK_CHECK(1 + 1 == 3, "arithmetic"); },
       "assertion failed: 1 + 1 == 3: arithmetic\n with expansion: 2 == 3"},
      {"condition", [] { VESK_CHECK(1 + 1 == 3); },
       "assertion failed: 1 + 1 == 3\n with expansion: 2 == 3"},
  };
  for (const Case& c : cases) test_support::expect_row(c);
}

// The failure points at the check in the test, not into the checks' own code.
VESK_TEST(failures_carry_the_callers_location) {
  // Anchor for the line bounds below. The three checks stand two, three and four lines under this
  // one, so adding or removing lines between here and the last of them shifts what the bounds
  // accept.
  const std::source_location here = std::source_location::current();
  const std::function<void()> checks[] = {
      [] { check_eq(std::string("a"), "b"); },
      [] { check_near(0.0, 1.0, 0.5); },
      [] { check_throws<std::exception>([] {}); },
  };
  for (const auto& check : checks) {
    // Declared outside the collector's scope so the location outlives it, and anew for each check
    // so that an earlier location can't stand in for a missing one.
    std::optional<std::source_location> at;
    {
      // Collected, so that the failures the checks raise are not reported to this test's output.
      const FailureCollector collector;
      // Collecting a failure doesn't stop a failed check from throwing, so it has to be caught
      // here for the loop to go on.
      try {
        check();
      } catch (const Failure& failure) {
        at = failure.location();
      }
    }
    // A check rather than an expectation, because it must end the test before the lines below
    // dereference an empty optional. The collector is gone by now, so a failure here is reported
    // as usual.
    VESK_CHECK(at.has_value(), "the check held");
    expect_eq(std::string_view(at->file_name()), here.file_name());
    // Together with the upper bound this accepts the four lines after the anchor, which take in
    // all three checks. A location inside the library would already differ in its file name.
    expect_gt(at->line(), here.line());
    expect_le(at->line(), here.line() + 4);
  }
}

}  // namespace
}  // namespace checks
