// The failure texts the decomposed conditions, the differences, the wider characters, the text
// checks, the expectations and the context add, as one table of cases in the style of
// checks_test.cpp; then the record a test's expectations leave.
#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vesk/test.hpp>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/expectations.hpp"
#include "tests/support/check_cases.hpp"

namespace check_texts {
namespace {

using namespace vesk;
using namespace vesk::runtime;
using test_support::failure_of;
using Case = test_support::CheckCase;

std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

VESK_TEST(conditions_differences_wide_texts_text_checks_and_context) {
  const std::vector<int> v{1, 3};
  const std::string s = "y";
  const int n = 999;
  const int x = 3;
  const bool ok = false;
  const std::vector<Case> cases = {
      // A comparison in VESK_CHECK and VESK_EXPECT shows both values; other conditions only as
      // written. A message may hold commas, and so may the condition.
      {"decomposed", [&] { VESK_CHECK(s == "x"); },
       "assertion failed: s == \"x\"\n with expansion: \"y\" == \"x\""},
      {"condition with braces and commas",
       [&] {
         VESK_CHECK(v == std::vector<int>{1, 2});
       },
       "assertion failed: v == std::vector<int>{1, 2}\n with expansion: [1, 3] == [1, 2]\n first "
       "difference at index 1: 3 vs 2"},
      {"message with a comma",
       [&] {
         VESK_CHECK(v == std::vector<int>{1, 3, 5}, "odd, all");
       },
       "assertion failed: v == std::vector<int>{1, 3, 5}: odd, all\n with expansion: [1, 3] == "
       "[1, 3, 5]\n first difference at index 2: (end) vs 5"},
      {"digit separators", [&] { VESK_CHECK(n >= 1'000, "big"); },
       "assertion failed: n >= 1'000: big\n with expansion: 999 >= 1000"},
      {"no comparison", [&] { VESK_CHECK(ok); }, "assertion failed: ok"},
      {"logical and", [&] { VESK_CHECK(x == 3 && n == 1); }, "assertion failed: x == 3 && n == 1"},
      {"bitwise and", [&] { VESK_CHECK(x & 4); }, "assertion failed: x & 4"},
      {"expectation", [&] { VESK_EXPECT(x < 2); },
       "assertion failed: x < 2\n with expansion: 3 < 2"},
      {"holding conditions",
       [&] {
         VESK_CHECK(-1 < 0U);  // Integers by value, as check_lt has them.
         VESK_CHECK(x == 3, "three");
         VESK_CHECK(x & 1);
         VESK_EXPECT(v != std::vector<int>{});
       },
       std::nullopt},
      // Texts and ranges that share a first part show where they part.
      {"texts differ", [] { check_eq(std::string("hello world"), "hello there"); },
       "assertion `left == right` failed\n  left: \"hello world\"\n right: \"hello there\"\n "
       "first difference at index 6: \"world\" vs \"there\""},
      {"long texts are cut",
       [] { check_eq(std::string("id-") + std::string(20, 'a'), "id-" + std::string(20, 'b')); },
       "assertion `left == right` failed\n  left: \"id-aaaaaaaaaaaaaaaaaaaa\"\n right: "
       "\"id-bbbbbbbbbbbbbbbbbbbb\"\n first difference at index 3: \"aaaaaaaaaaaaaaaa\"... vs "
       "\"bbbbbbbbbbbbbbbb\"..."},
      {"a prefix", [] { expect_eq(std::string_view("abc"), "ab"); },
       "assertion `left == right` failed\n  left: \"abc\"\n right: \"ab\"\n first difference at "
       "index 2: \"c\" vs \"\""},
      {"whole characters", [] { check_eq(std::string("caf\xc3\xa9"), "caf\xc3\xa8"); },
       "assertion `left == right` failed\n  left: \"caf\xc3\xa9\"\n right: \"caf\xc3\xa8\"\n first "
       "difference at index 4: \"\xc3\xa9\" vs \"\xc3\xa8\""},
      {"ranges",
       [] {
         check_eq(std::vector<int>{1, 2, 3}, std::vector<int>{1, 2, 4});
       },
       "assertion `left == right` failed\n  left: [1, 2, 3]\n right: [1, 2, 4]\n first difference "
       "at index 2: 3 vs 4"},
      {"not for other comparisons", [] { check_lt(std::string("ab"), "aa"); },
       "assertion `left < right` failed\n  left: \"ab\"\n right: \"aa\""},
      // The wider characters and their texts, with their literals' prefixes, shown as UTF-8.
      {"wchar_t", [] { check_eq(L'a', L'\x00e9'); },
       "assertion `left == right` failed\n  left: L'a'\n right: L'\xc3\xa9'"},
      {"char8_t", [] { check_eq(u8'a', u8'b'); },
       "assertion `left == right` failed\n  left: u8'a'\n right: u8'b'"},
      {"char16_t and char32_t", [] { check_ne(u'x', U'x'); },
       "assertion `left != right` failed\n  left: u'x'\n right: U'x'"},
      {"wide texts", [] { check_eq(std::wstring(L"abc"), L"abd"); },
       "assertion `left == right` failed\n  left: L\"abc\"\n right: L\"abd\"\n first difference "
       "at index 2: L\"c\" vs L\"d\""},
      {"utf-16 pairs", [] { expect_eq(std::u16string_view(u"\U0001F600"), u""); },
       "assertion `left == right` failed\n  left: u\"\xf0\x9f\x98\x80\"\n right: u\"\""},
      {"utf-8 and utf-32 texts", [] { check_lt(std::u8string(u8"b"), u8"a"); },
       "assertion `left < right` failed\n  left: u8\"b\"\n right: u8\"a\""},
      {"holding wide texts",
       [] {
         check_eq(std::u32string(U"z"), U"z");
         check_lt(std::wstring_view(L"a"), L"b");
         check_eq(char16_t{0x41}, u'A');
       },
       std::nullopt},
      // The text checks, and their expectations.
      {"contains", [] { check_contains(std::string("a needle"), "hay", "searched"); },
       "assertion `text contains part` failed: searched\n text: \"a needle\"\n part: \"hay\""},
      {"lacks", [] { check_lacks(std::string("a needle, a pin"), "a p", "searched"); },
       "assertion `text lacks part` failed: searched\n text: \"a needle, a pin\"\n part: \"a "
       "p\"\n found at index 10"},
      {"lacks, as an expectation", [] { expect_lacks("aaa", ""); },
       "assertion `text lacks part` failed\n text: \"aaa\"\n part: \"\"\n found at index 0"},
      {"a null text lacks nothing", [] { check_lacks(static_cast<const char*>(nullptr), "x"); },
       "assertion `text lacks part` failed\n text: nullptr\n part: \"x\""},
      {"starts with", [] { expect_starts_with("vesk", "test"); },
       "assertion `text starts with prefix` failed\n   text: \"vesk\"\n prefix: \"test\""},
      {"ends with", [] { check_ends_with(std::string_view("a.txt"), ".csv"); },
       "assertion `text ends with suffix` failed\n   text: \"a.txt\"\n suffix: \".csv\""},
      {"matches the whole text", [] { check_matches("abc!", "a.c"); },
       "assertion `text matches pattern` failed\n    text: \"abc!\"\n pattern: \"a.c\""},
      {"no pattern", [] { expect_matches("abc", "a(b"); },
       "check_matches needs a valid pattern, not \"a(b\": missing closing parenthesis at offset "
       "3"},
      // A match keeps its state on the heap: no text is too long for the stack, and a pattern
      // that backtracks without end is given up on, with a failure of its own.
      {"long texts",
       [] {
         check_matches(std::string(200'000, 'a') + "!", ".*!");
         check_matches(repeated("ab", 100'000), "(a|b)*");
         expect_matches(repeated("ab", 100'000) + "a", "(?:ab)*");
       },
       "assertion `text matches pattern` failed\n    text: \"" + repeated("ab", 100'000) +
           "a\"\n pattern: \"(?:ab)*\""},
      {"backtracking without end", [] { check_matches(std::string(30, 'x') + "zy", "(x+x+)+y"); },
       "check_matches gave up on pattern \"(x+x+)+y\" over a text of 32 bytes: match limit "
       "exceeded (a pattern with fewer ways to match the same text stays within the limit)"},
      // Close to the ECMAScript grammar: `$` only at the very end, `.` stops at CR as at LF.
      {"dollar at the very end", [] { check_matches("a\n", "a$"); },
       "assertion `text matches pattern` failed\n    text: \"a\\n\"\n pattern: \"a$\""},
      {"dot and carriage return", [] { check_matches("a\r", "a."); },
       "assertion `text matches pattern` failed\n    text: \"a\\r\"\n pattern: \"a.\""},
      {"a null text", [] { check_contains(static_cast<const char*>(nullptr), ""); },
       "assertion `text contains part` failed\n text: nullptr\n part: \"\""},
      {"holding text checks",
       [] {
         check_contains("haystack", "st");
         check_lacks("haystack", "needle");
         expect_lacks(std::string_view(""), "x");
         check_starts_with(std::string("vesk"), "");
         expect_ends_with("x.cpp", ".cpp");
         check_matches("2024-05", R"(\d{4}-\d\d)");
       },
       std::nullopt},
      // The other expectations have the checks' texts.
      {"expect_near", [] { expect_near(1.0, 1.5, 0.25); },
       "assertion `|left - right| <= tolerance` failed\n      left: 1\n     right: 1.5\n "
       "tolerance: 0.25"},
      {"expect_throws", [] { expect_throws<std::out_of_range>([] {}, "lookup"); },
       "assertion `callable throws std::out_of_range` failed: lookup\n thrown: nothing"},
      // Context lines follow the message, outermost first, for as long as their guards live.
      {"context",
       [] {
         const auto table = context("table ", std::string_view("users"), ", ", 2, " rows");
         const auto row = context("row ", 1U, " cell ", 'c', " ", 0.5, " ", true);
         check_eq(1, 2);
       },
       "assertion `left == right` failed\n  left: 1\n right: 2\ncontext: table users, 2 rows\n"
       "context: row 1 cell c 0.5 true"},
      {"context ends with its guard",
       [] {
         { const auto gone = context("gone"); }
         const auto kept = context(std::vector<int>{1, 2});
         VESK_EXPECT(1 == 2);
       },
       "assertion failed: 1 == 2\n with expansion: 1 == 2\ncontext: [1, 2]"},
  };
  for (const Case& c : cases) test_support::expect_row(c);
}

// Two character pointers are pointers: the same text at two places differs, and the message
// shows where each points. A text on either side makes both texts.
VESK_TEST(character_pointers_compare_as_pointers) {
  const char first[] = "ab";
  const char second[] = "ab";
  const char* const p = first;
  const char* const q = second;
  const std::optional<std::string> message = failure_of([&] { check_eq(p, q); });
  VESK_CHECK(message.has_value());
  expect_starts_with(*message, "assertion `left == right` failed\n  left: \"ab\" at 0x");
  expect_contains(*message, "\n right: \"ab\" at 0x");
  VESK_EXPECT(!failure_of([&] { check_eq(p, p); }).has_value());
  VESK_EXPECT(!failure_of([&] { check_eq(std::string_view(p), q); }).has_value());
  VESK_EXPECT(!failure_of([&] { check_eq(p, "ab"); }).has_value());
  VESK_EXPECT(!failure_of([&] { VESK_CHECK(std::string(p) == q); }).has_value());
}

// Inside a test an expectation does not raise: the record counts every failure, from any of the
// test's threads, and keeps the first one's place and message; the failure report is written as
// a raised one's is. The scope stands in for the test around the running one, with a capture
// buffer of its own; in a process of its own, as it turns the process-wide sharing rule on.
VESK_TEST(expectations_in_a_test_are_recorded_not_raised, vesk::isolated()) {
  const auto buffer = std::make_shared<CaptureBuffer>();
  const CaptureHandle previous = set_thread_capture(buffer);
  const bool sharing = capture_sharing();
  set_capture_sharing(true);
  std::optional<std::string> summary;
  std::optional<std::string> at_start = std::string("not read");
  const std::uint_least32_t line = __LINE__ + 4;
  {
    const ExpectationScope scope;
    at_start = scope.summary();
    expect_eq(1, 2);
    std::thread([] { expect_contains("abc", "z"); }).join();
    summary = scope.summary();
  }
  set_capture_sharing(sharing);
  set_thread_capture(previous);
  VESK_EXPECT(!at_start.has_value());
  // The expectation's column: clang records the call's start, GCC its parenthesis.
#if defined(__clang__)
  const std::string place = std::string(__FILE__) + ":" + std::to_string(line) + ":5";
#else
  const std::string place = std::string(__FILE__) + ":" + std::to_string(line) + ":14";
#endif
  VESK_CHECK(summary.has_value());
  expect_eq(*summary, "2 expectations failed; the first at " + place +
                          ":\nassertion `left == right` failed\n  left: 1\n right: 2");
  const std::string report = buffer->contents();
  expect_contains(report, "panicked at " + place + ":\nassertion `left == right`");
  expect_contains(report, "assertion `text contains part` failed");
}

// A thread that is no test's (one that left its test's record behind) has nothing to count an
// expectation: it raises, as the check would.
VESK_TEST(outside_a_test_an_expectation_raises) {
  bool raised = false;
  std::thread([&raised] {
    set_expectations(nullptr);
    const CaptureHandle quiet = set_thread_capture(std::make_shared<CaptureBuffer>());
    try {
      expect_eq(3, 4);
    } catch (const Failure& failure) {
      raised = failure.message() == "assertion `left == right` failed\n  left: 3\n right: 4";
    }
    set_thread_capture(quiet);
  }).join();
  VESK_EXPECT(raised);
}

// Patterns compiled and matched on many threads at once share the engine's tables and its JIT's
// code memory: a race there shows under the thread sanitizer. The threads start together, so
// that no start orders their compiles.
VESK_TEST(patterns_compile_on_many_threads_at_once) {
  constexpr int thread_count = 8;
  std::latch start(thread_count);
  std::vector<std::thread> threads;
  for (int i = 0; i < thread_count; ++i) {
    threads.emplace_back([&start] {
      start.arrive_and_wait();
      check_matches("abc12", R"(a[b-z]+\d*)");
      check_matches("XYZ_ q", R"([[:upper:]]+\w\s.)");
      check_matches("key=value;", R"(\w+=[^;]*;)");
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace check_texts
