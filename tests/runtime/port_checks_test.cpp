// The checks a suite moved from another framework leans on: pointers against 0 and NULL,
// floating values within a tolerance, throwing anything or nothing, and failing on purpose.
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include <vesk/failure_collector.hpp>
#include <vesk/test.hpp>

#include "tests/support/check_cases.hpp"

namespace port_checks {
namespace {

using namespace vesk;
using Case = test_support::CheckCase;

// Only the address matters: it gives the pointer rows something that is not null to point at.
int target = 7;
void no_op() {}

// Compares with a null pointer and with an integer: its own comparison with an integer counts.
struct Handle {
  // The two operators disagree for every id but 0, which lets a row tell which of them a check
  // used.
  int id = 0;
  bool operator==(int other) const { return id == other; }
  // For an id of 5 this is false against a null pointer, while the integer overload is true
  // against 5.
  bool operator==(std::nullptr_t) const { return id == 0; }
};

// Written as a ported suite writes them: the integer is a variable by the time the check sees it,
// so only its value tells a null pointer from a mistake.
VESK_TEST(pointers_compare_with_0_and_null_as_with_a_null_pointer) {
  int* const none = nullptr;
  int* const some = &target;
  // A function pointer and a std::function take the same path as object pointers, so both are
  // covered here with a target that is not null.
  void (*const function)() = &no_op;
  const std::function<void()> callback = no_op;
  const std::vector<Case> cases = {
      {"holding",
       [&] {
         check_eq(none, 0);
         check_eq(0, none);
         // NULL may have another integer type than 0 does, so it is passed as well as the plain
         // literal.
         check_ne(some, NULL);
         check_ne(function, 0);
         // A null character pointer has to be compared as a pointer here; reading it as a text
         // would dereference null.
         expect_eq(static_cast<const char*>(nullptr), 0L);
         VESK_CHECK(none == NULL);
         VESK_CHECK(some != 0);
         VESK_CHECK(0 == none);
         const std::unique_ptr<int> owner;
         // A unique_ptr has no comparison with an integer, only with nullptr, so this holds only
         // if the 0 is turned into a null pointer first.
         check_eq(owner, 0);
         VESK_CHECK(callback != NULL);
         // Were the 5 or the class treated as a pointer case, the nullptr overload would answer 5
         // == 0 and the row would fail.
         check_eq(Handle{5}, 5);
         VESK_CHECK(Handle{0} == 0);
       },
       std::nullopt},
      {"a class that compares with a null pointer", [&] { VESK_CHECK(callback == 0); },
       "assertion failed: callback == 0\n with expansion: <unprintable value of type "
       "`std::function<void ()>`> == 0"},
      {"a null pointer is not unequal to 0", [&] { check_ne(none, 0); },
       "assertion `left != right` failed\n  left: 0\n right: 0"},
      {"a null pointer in a condition", [&] { VESK_CHECK(0 != none); },
       "assertion failed: 0 != none\n with expansion: 0 != 0"},
      {"an integer other than 0 stands for no pointer", [&] { check_ne(none, 1); },
       "assertion `left != right` failed\n  left: 0\n right: 1\n note: a pointer compares only "
       "with 0 or NULL, which stand for a null pointer"},
  };
  // A row with std::nullopt expects its body to hold; the others expect exactly the text given.
  for (const Case& c : cases) test_support::expect_row(c);
}

VESK_TEST(float_eq_holds_within_4_ulps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double one = 1.0;
  // Moves up by count representable values. The target 2 * from + 1 lies above from for anything
  // greater than -1, so from 1.0 the first step heads for 3 and lands on the next double.
  const auto ulps_above = [](double from, int count) {
    for (int i = 0; i < count; ++i) from = std::nextafter(from, 2 * from + 1);
    return from;
  };
  const std::vector<Case> cases = {
      {"holding",
       [&] {
         // The sum is 0.30000000000000004, one ULP above 0.3, so plain equality would fail.
         check_float_eq(0.1 + 0.2, 0.3);
         // Four steps is the last distance that holds; the row after this one takes five and
         // fails.
         check_float_eq(one, ulps_above(one, 4));
         // The two zeros differ in their sign bit but count as the same value.
         check_float_eq(0.0, -0.0);
         check_float_eq(1.0F, 1);
         // The smallest subnormals on either side of zero are two steps apart, so the distance has
         // to be counted through zero.
         check_float_eq(std::nextafter(0.0, 1.0), -std::nextafter(0.0, 1.0));
         expect_float_eq(std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::infinity());
       },
       std::nullopt},
      {"5 ulps", [&] { check_float_eq(one, ulps_above(one, 5)); },
       "assertion `left == right within 4 ULPs` failed\n     left: 1\n    right: "
       "1.000000000000001\n distance: 5 ULPs"},
      {"floats counted as floats", [] { check_float_eq(1.0F, 1.001F, "the sum"); },
       "assertion `left == right within 4 ULPs` failed: the sum\n     left: 1\n    right: "
       "1.001\n distance: 8389 ULPs"},
      {"across zero", [] { check_float_eq(1e-300, -1e-300); },
       "assertion `left == right within 4 ULPs` failed\n     left: 1e-300\n    right: -1e-300\n "
       "distance: 237244095778645682 ULPs"},
      {"nan equals nothing", [&] { expect_float_eq(nan, nan); },
       "assertion `left == right within 4 ULPs` failed\n     left: nan\n    right: nan"},
  };
  // The distance is counted in the type compared: 0.001 above 1.0F is 8389 float steps, but would
  // be vastly more as doubles. A NaN has no distance, so its message ends without that line.
  for (const Case& c : cases) test_support::expect_row(c);
}

VESK_TEST(approx_holds_within_any_of_its_tolerances_and_shows_them) {
  const std::vector<Case> cases = {
      {"holding",
       [] {
         check_eq(0.1 + 0.2, approx(0.3));
         // The default tolerance is relative, about 1.19e-5 of the value: near 100 it allows about
         // 0.0012, so a difference of 0.001 holds and the 0.01 of the next row does not.
         check_eq(approx(100.0), 100.001);
         check_eq(1.0F, approx(1.00001F));
         // Near zero a relative tolerance shrinks to almost nothing, here about 1.2e-8, so only
         // the absolute margin lets 0.0 match 1e-3.
         check_eq(0.0, approx(1e-3).margin(1e-3));
         // 1.0 + 1e-15 rounds to five ULPs above 1.0. With epsilon(0) the ULP count alone decides,
         // so 5 holds here and 4 fails in a later row.
         check_eq(1.0, approx(1.0 + 1e-15).epsilon(0).ulps(5));
         check_ne(1.1, approx(1.0));
         check_eq(2, approx(2));
         VESK_CHECK(3.0 == approx(3.00001).epsilon(1e-5));
         // Infinity minus infinity is NaN, which is within no tolerance, so equal values have to
         // match before any difference is taken.
         VESK_CHECK(approx(std::numeric_limits<double>::infinity()) ==
                    std::numeric_limits<double>::infinity());
       },
       std::nullopt},
      {"beyond the default", [] { check_eq(100.0, approx(100.01)); },
       "assertion `left == right` failed\n  left: 100\n right: "
       "approx(100.01).epsilon(1.1920928955078125e-05)"},
      {"every tolerance shown", [] { VESK_CHECK(1.5 == approx(1.25).margin(0.1).ulps(4)); },
       "assertion failed: 1.5 == approx(1.25).margin(0.1).ulps(4)\n with expansion: 1.5 == "
       "approx(1.25).epsilon(1.1920928955078125e-05).margin(0.1).ulps(4)"},
      {"no tolerance but exactness", [] { check_eq(0.1 + 0.2, approx(0.3).epsilon(0)); },
       "assertion `left == right` failed\n  left: 0.30000000000000004\n right: "
       "approx(0.3).epsilon(0)"},
      {"ulps alone", [] { check_eq(1.0, approx(1.0 + 1e-15).epsilon(0).ulps(4)); },
       "assertion `left == right` failed\n  left: 1\n right: approx(1.000000000000001).ulps(4)"},
      {"unequal when equal", [] { check_ne(approx(2.0F), 2.0F); },
       "assertion `left != right` failed\n  left: approx(2).epsilon(1.1920929e-05)\n right: 2"},
      {"nan", [] { check_eq(std::nan(""), approx(std::nan("")).margin(1)); },
       "assertion `left == right` failed\n  left: nan\n right: "
       "approx(nan).epsilon(1.1920928955078125e-05).margin(1)"},
  };
  // The expected texts also fix how tolerances print: a zero epsilon is left out when ulps is set,
  // but shown when nothing else is. A NaN matches nothing, even with a margin of 1.
  for (const Case& c : cases) test_support::expect_row(c);
}

VESK_TEST(throws_anything_and_throws_nothing_say_what_was_thrown) {
  const std::vector<Case> cases = {
      {"holding",
       [] {
         // An int is thrown on purpose: anything counts, not only classes derived from
         // std::exception.
         check_throws([] { throw 1; });
         expect_throws([] { throw std::runtime_error("x"); }, "any");
         check_no_throw([] { return 1; });
         expect_no_throw([] {});
       },
       std::nullopt},
      {"nothing thrown", [] { check_throws([] {}, "parses"); },
       "assertion `callable throws an exception` failed: parses\n thrown: nothing"},
      {"an expectation of anything", [] { expect_throws([] {}); },
       "assertion `callable throws an exception` failed\n thrown: nothing"},
      {"a standard exception", [] { check_no_throw([] { throw std::out_of_range("row 9"); }); },
       "assertion `callable throws nothing` failed\n thrown: std::out_of_range: \"row 9\""},
      {"any other value", [] { expect_no_throw([] { throw 42; }, "reads"); },
       "assertion `callable throws nothing` failed: reads\n thrown: int"},
      {"a failing check inside is no exception of the callable's",
       [] { check_throws([] { check_eq(1, 2); }); },
       "assertion `left == right` failed\n  left: 1\n right: 2"},
      {"nor for check_no_throw", [] { check_no_throw([] { check_eq(3, 4); }); },
       "assertion `left == right` failed\n  left: 3\n right: 4"},
  };
  // In the last two rows the inner check's failure comes through with its own message. If
  // check_throws took it for the awaited exception, a broken check inside the callable would make
  // the outer one pass.
  for (const Case& c : cases) test_support::expect_row(c);
}

VESK_TEST(failing_on_purpose) {
  const std::vector<Case> cases = {
      {"fail", [] { vesk::fail("not written yet"); }, "not written yet"},
      {"fail without a text", [] { vesk::fail(); }, "explicit failure"},
      {"add_failure", [] { add_failure("row 3 is short"); }, "row 3 is short"},
      {"add_failure without a text", [] { add_failure(); }, "explicit failure"},
  };
  // The text given is the whole message, with no assertion line before it.
  for (const Case& c : cases) test_support::expect_row(c);
}

// add_failure goes on, and both name the line of their call.
VESK_TEST(failing_on_purpose_at_the_callers_line) {
  // Both results are declared outside the block, as they are examined after the collector has
  // ended.
  std::vector<std::string> messages;
  std::optional<std::source_location> raised_at;
  // Anchors the line arithmetic at the end of the test: adding or removing a line between here and
  // the call to fail means changing the offset of 6 there.
  const std::source_location here = std::source_location::current();
  {
    // Keeps the deliberate failures from counting against this test; the checks on the results
    // come after its scope, so that their own failures are reported.
    const FailureCollector collector;
    add_failure("first");
    add_failure("second");
    try {
      // Unlike add_failure this raises, so it has to be caught for the test to go on; its message
      // is collected all the same.
      vesk::fail("third");
    } catch (const Failure& failure) {
      raised_at = failure.location();
    }
    messages = collector.messages();
  }
  vesk::expect_eq(messages, std::vector<std::string>{"first", "second", "third"});
  // A check rather than an expectation, since the next line dereferences the optional and must not
  // run when it is empty.
  VESK_CHECK(raised_at.has_value());
  vesk::expect_eq(raised_at->line(), here.line() + 6);
}

}  // namespace
}  // namespace port_checks
