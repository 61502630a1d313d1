// classify_outcome's decisions and texts, and the quoted form of texts.
#include "runner/control/classify.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/described.hpp"

namespace classify {
namespace {

using namespace vesk;
using namespace vesk::runner;

using namespace std::chrono_literals;
using vesk::FailureValue;

// The test every case classifies, at src/x.cpp:487:8.
test_support::Described a_case() {
  // Returns the builder, so a case can add an expectation or clear the path before `desc()` yields
  // the descriptor. The line and column are what the expected texts end with.
  return test_support::described("tests::case").source("src/x.cpp").span(487, 8, 0, 0);
}

BodyResult succeeded() {
  return {};
}
// A failure carrying text, which an expected message can be searched for.
BodyResult failed_with_text(std::string text) {
  return BodyResult::failed(FailureValue::from_text(std::move(text)));
}
// A failure of which only the type's name is known. It satisfies a plain expectation of failure,
// but never one with a message, as there is no text to search.
BodyResult failed_with_type(std::string type) {
  return BodyResult::failed(FailureValue::from_type(std::move(type)));
}

struct ClassifyCase {
  const char* label;
  TestDescriptor desc;
  BodyResult result;
  TestOutcome expected;
};

// Without an expectation the body's result decides alone. A plain expectation accepts any failure,
// while one with a message also needs that message somewhere in the text: `kaboom!` contains
// `boom`, `bang` does not. The empty message is contained in every text. A missing failure is
// reported with the source position, which is dropped together with its ` at ` when the path is
// empty. Both texts of a mismatch are quoted, so a newline shows as `\n` and cannot break the
// layout.
VESK_TEST(classify_outcome_expectations_and_their_texts) {
  const ExpectedFailure boom = ExpectedFailure::with_message("boom");
  const std::vector<ClassifyCase> cases = {
      {"passes", a_case().desc(), succeeded(), TestOutcome::passed()},
      {"fails", a_case().desc(), failed_with_text("x"), TestOutcome::failed()},
      {"fails non-text", a_case().desc(), failed_with_type("int"), TestOutcome::failed()},
      {"expected fails", a_case().expecting(ExpectedFailure::expected()).desc(),
       failed_with_type("int"), TestOutcome::passed()},
      {"expected succeeds", a_case().expecting(ExpectedFailure::expected()).desc(), succeeded(),
       TestOutcome::failed_with("test did not panic as expected at src/x.cpp:487:8")},
      {"expected succeeds, no path",
       a_case().source("").expecting(ExpectedFailure::expected()).desc(), succeeded(),
       TestOutcome::failed_with("test did not panic as expected")},
      {"message succeeds", a_case().expecting(boom).desc(), succeeded(),
       TestOutcome::failed_with("test did not panic as expected at src/x.cpp:487:8")},
      {"message contained", a_case().expecting(boom).desc(), failed_with_text("kaboom!"),
       TestOutcome::passed()},
      {"message differs", a_case().expecting(boom).desc(), failed_with_text("bang"),
       TestOutcome::failed_with("panic did not contain expected string\n"
                                "      panic message: \"bang\"\n"
                                " expected substring: \"boom\"")},
      {"message quoted", a_case().expecting(ExpectedFailure::with_message("a\"b")).desc(),
       failed_with_text("line\nnext"),
       TestOutcome::failed_with("panic did not contain expected string\n"
                                "      panic message: \"line\\nnext\"\n"
                                " expected substring: \"a\\\"b\"")},
      {"non-text value", a_case().expecting(boom).desc(), failed_with_type("int"),
       TestOutcome::failed_with("expected panic with string value,\n"
                                " found non-string value: `int`\n"
                                "     expected substring: \"boom\"")},
      {"empty expected message", a_case().expecting(ExpectedFailure::with_message("")).desc(),
       failed_with_text("anything"), TestOutcome::passed()},
  };
  for (const ClassifyCase& c : cases) {
    // No time options and no duration, so timing cannot change an outcome in this table.
    vesk::expect_eq(classify_outcome(c.desc, c.result, std::nullopt, std::nullopt), c.expected,
                    c.label);
  }
}

// The critical time itself is already too long: a unit test of 100 ms times out and one of 99 ms
// passes. Only a pass can turn into a time-out, so a failure after 10 s keeps its own outcome.
// Without `ensure_time`, or without a measured duration, nothing is enforced.
VESK_TEST(classify_outcome_ensure_time_turns_slow_passes_into_timed_out) {
  TimeOptions ensure;
  ensure.ensure_time = true;
  TimeOptions report_only;
  TestDescriptor unit = a_case().desc();
  unit.test_kind = TestKind::Unit;                 // critical 100 ms
  const TestDescriptor unknown = a_case().desc();  // critical 120 s
  struct Case {
    const char* label;
    // A reference to one of the two descriptors above, which therefore have to outlive the table.
    const TestDescriptor& desc;
    BodyResult result;
    std::optional<TimeOptions> options;
    std::optional<std::chrono::nanoseconds> duration;
    TestOutcome expected;
  };
  const std::vector<Case> cases = {
      {"unit at limit", unit, succeeded(), ensure, 100ms, TestOutcome::timed_out()},
      {"unit below limit", unit, succeeded(), ensure, 99ms, TestOutcome::passed()},
      {"unknown at 120 s", unknown, succeeded(), ensure, 120s, TestOutcome::timed_out()},
      {"unknown below 120 s", unknown, succeeded(), ensure, 119s, TestOutcome::passed()},
      {"failed stays failed", unit, failed_with_text("x"), ensure, 10s, TestOutcome::failed()},
      {"without ensure_time", unit, succeeded(), report_only, 10s, TestOutcome::passed()},
      {"no duration", unit, succeeded(), ensure, std::nullopt, TestOutcome::passed()},
  };
  for (const Case& c : cases) {
    vesk::expect_eq(classify_outcome(c.desc, c.result, c.options, c.duration), c.expected, c.label);
  }
}

// Double quotes, backslashes and control characters are escaped, as are invisible characters such
// as U+200B; single quotes and printable non-ASCII text stay as they are.
VESK_TEST(quoted_text_escapes_what_is_not_printable) {
  // The text with a NUL gives its length, 3 + 1 + 3 = 7, because a plain literal would end at the
  // NUL. `\xff` and `b` are separate literals, since `b` would be read as another hex digit. A
  // cut-off sequence, `\xe2\x82`, counts as one invalid part, while in `\xed\xa0\x80`, a
  // surrogate, no byte can continue the one before, giving three. A genuine U+FFFD in the input is
  // valid text and is not escaped, unlike the ones standing for invalid bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"q\"b\\t\tr\rn\n", "\"q\\\"b\\\\t\\tr\\rn\\n\""},
      {std::string("nul\0end", 7), "\"nul\\0end\""},
      {"\x01\x1b\x1f\x7f", "\"\\u{1}\\u{1b}\\u{1f}\\u{7f}\""},
      {"c1 \xc2\x85 \xc2\x9f", "\"c1 \\u{85} \\u{9f}\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"zw\xe2\x80\x8bsp \xef\xbb\xbf \xe2\x80\xa8", "\"zw\\u{200b}sp \\u{feff} \\u{2028}\""},
      {"'single'", "\"'single'\""},
      // Invalid UTF-8: each maximal invalid subpart becomes one escaped U+FFFD.
      {"a\xff"
       "b",
       "\"a\\u{fffd}b\""},
      {"\xe2\x82", "\"\\u{fffd}\""},
      {"\xe2\x82z", "\"\\u{fffd}z\""},
      {"\xc0\xaf", "\"\\u{fffd}\\u{fffd}\""},
      {"\xed\xa0\x80", "\"\\u{fffd}\\u{fffd}\\u{fffd}\""},
      {"\xf4\x90\x80\x80", "\"\\u{fffd}\\u{fffd}\\u{fffd}\\u{fffd}\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const auto& [text, quoted] : cases) {
    vesk::expect_eq(vesk::runner::quoted_text(text), quoted, text);
  }
}

}  // namespace
}  // namespace classify
