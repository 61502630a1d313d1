// Writing tests: one-line registration, attributes, and the checks.
//
//     #include <vesk/test.hpp>
//
//     namespace parser {
//     VESK_TEST(reads_an_empty_file) { vesk::check_eq(parse("").size(), 0); }
//     VESK_TEST(rejects_a_bad_header, vesk::expect_failure("bad header")) { parse("?"); }
//     VESK_TEST(talks_to_the_network, vesk::ignore("needs a server")) { ... }
//     VESK_BENCH(parses_a_megabyte) { bencher.iter([] { parse(megabyte); }); }
//     }  // namespace parser
//
// Write the macros at namespace scope in a source file, as `VESK_TEST(name` with no space after
// the parenthesis: the span of the name is counted from the macro's column. A test's
// name is its qualified name ("parser::reads_an_empty_file"; anonymous namespaces are left out),
// its source path the file as the compiler names it, its kind Unit unless vesk::kind says
// otherwise. A test passes when its body returns; a check that does not hold fails it.
// VESK_SUITE_TEST(Suite, Name) names a test by two identifiers, `ns::Suite::Name`, declaring
// neither. Fixtures, a test per case and a test per type come from <vesk/test_families.hpp>, the
// floating checks from <vesk/float_checks.hpp> and VESK_SECTION from <vesk/section.hpp>, all
// included here.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <source_location>
#include <string_view>
#include <typeinfo>

#include "vesk/bencher.hpp"
#include "vesk/checks.hpp"
#include "vesk/context.hpp"
#include "vesk/death_checks.hpp"
#include "vesk/expect.hpp"
#include "vesk/float_checks.hpp"
#include "vesk/section.hpp"
#include "vesk/skip.hpp"
#include "vesk/test_record.hpp"
#include "vesk/text_checks.hpp"

namespace vesk {

namespace detail {

/// The qualified name of a test named `name` declared in the scope of the type `scope_type`
/// (a demangled name such as "a::(anonymous namespace)::b::tag"): "a::b::name".
[[nodiscard]] std::string qualified_test_name(std::string_view scope_type, std::string_view name);

/// A VESK_TEST_NAMED name: a string literal, not empty.
template <typename T>
inline constexpr bool is_name_literal = false;
template <std::size_t N>
inline constexpr bool is_name_literal<const char (&)[N]> = N > 1;

template <std::size_t N>
[[nodiscard]] constexpr std::string_view name_text(const char (&text)[N]) noexcept {
  return {text, N - 1};
}
// Refused by the macro's assertion already.
template <typename T>
[[nodiscard]] constexpr std::string_view name_text(const T&) noexcept {
  return {};
}

/// "scope::name", joined at compile time: the name of a test in a named scope.
template <std::size_t N>
struct ScopedName {
  char text[N + 1] = {};
  std::size_t size = 0;
  [[nodiscard]] constexpr std::string_view view() const noexcept { return {text, size}; }
};
template <std::size_t S, std::size_t N>
[[nodiscard]] constexpr ScopedName<S + N> scoped_name(const char (&scope)[S],
                                                      const char (&name)[N]) noexcept {
  ScopedName<S + N> joined;
  const auto append = [&joined](std::string_view part) {
    for (const char c : part) joined.text[joined.size++] = c;
  };
  append({scope, S - 1});
  append("::");
  append({name, N - 1});
  return joined;
}
// Refused by the macro's assertion already.
template <std::size_t S, typename T>
[[nodiscard]] constexpr ScopedName<0> scoped_name(const char (&)[S], const T&) noexcept {
  return {};
}

}  // namespace detail
}  // namespace vesk

// A test or benchmark named by an identifier: its scope tag, record and registration.
#define VESK_DETAIL_REGISTER(name, macro, test, bench, ...)                                        \
  struct vesk_test_scope_##name {};                                                                \
  VESK_DETAIL_CHECK_ATTRIBUTES(macro ")", __VA_ARGS__);                                            \
  VESK_DETAIL_RECORD(vesk_test_record_##name,                                                      \
                     ::vesk::detail::test_site(                                                    \
                         #name, typeid(vesk_test_scope_##name), ::std::source_location::current(), \
                         sizeof(macro) - 1, sizeof(#name) - 1, VESK_DETAIL_TAIL(__VA_ARGS__)),     \
                     test, bench __VA_OPT__(, ) __VA_ARGS__)

/// Defines and registers a test: VESK_TEST(name[, attributes...]) { body }.
#define VESK_TEST(name, ...)                                             \
  void name();                                                           \
  VESK_DETAIL_REGISTER(name, "VESK_TEST(", &name, nullptr, __VA_ARGS__); \
  void name()

/// Defines and registers a benchmark: VESK_BENCH(name[, attributes...]) { bencher.iter(...); }.
#define VESK_BENCH(name, ...)                                             \
  void name(::vesk::Bencher& bencher);                                    \
  VESK_DETAIL_REGISTER(name, "VESK_BENCH(", nullptr, &name, __VA_ARGS__); \
  void name([[maybe_unused]] ::vesk::Bencher& bencher)

/// Defines and registers a test named by a text: VESK_TEST_NAMED("reads an empty file"[,
/// attributes...]) { body }. Its name is the enclosing namespaces and the text.
#define VESK_TEST_NAMED(text, ...) \
  VESK_DETAIL_NAMED(VESK_DETAIL_CAT(vesk_test_named_, __LINE__), text, __VA_ARGS__)

// The body is a member of a tag of its own, in an unnamed namespace so that the same line of
// another source makes another test.
#define VESK_DETAIL_NAMED(id, text, ...)                                                           \
  static_assert(::vesk::detail::is_name_literal<decltype((text))>,                                 \
                "VESK_TEST_NAMED takes the test's name as a string literal that is not empty");    \
  namespace {                                                                                      \
  struct id {                                                                                      \
    static void vesk_body();                                                                       \
  };                                                                                               \
  }                                                                                                \
  VESK_DETAIL_CHECK_ATTRIBUTES("VESK_TEST_NAMED(\"text\")", __VA_ARGS__);                          \
  VESK_DETAIL_RECORD(                                                                              \
      VESK_DETAIL_CAT(id, _record),                                                                \
      ::vesk::detail::test_site(::vesk::detail::name_text(text), typeid(id),                       \
                                ::std::source_location::current(), sizeof("VESK_TEST_NAMED(") - 1, \
                                sizeof(#text) - 1, VESK_DETAIL_TAIL(__VA_ARGS__)),                 \
      &id::vesk_body, nullptr __VA_OPT__(, ) __VA_ARGS__);                                         \
  void id::vesk_body()

/// Defines and registers a test named by two names, a suite's and its own:
/// VESK_SUITE_TEST(Suite, Name[, attributes...]) { body }, named `<namespaces>::Suite::Name`. It
/// declares neither name, so both may also name what the code declares (a type, a namespace, a
/// function in the same scope).
#define VESK_SUITE_TEST(Suite, Name, ...) \
  VESK_DETAIL_SUITE_TEST(VESK_DETAIL_CAT(vesk_suite_test_, __LINE__), Suite, Name, __VA_ARGS__)

// As VESK_TEST_NAMED: a tag of its own in an unnamed namespace, told apart by its line.
#define VESK_DETAIL_SUITE_TEST(id, Suite, Name, ...)                              \
  namespace {                                                                     \
  struct id {                                                                     \
    static void vesk_body();                                                      \
  };                                                                              \
  VESK_DETAIL_CHECK_ATTRIBUTES("VESK_SUITE_TEST(Suite, Name)", __VA_ARGS__);      \
  VESK_DETAIL_RECORD(VESK_DETAIL_CAT(id, _record),                                \
                     ::vesk::detail::test_site(#Suite "::" #Name, typeid(id),     \
                                               ::std::source_location::current(), \
                                               sizeof("VESK_SUITE_TEST(") - 1,    \
                                               sizeof(#Suite ", " #Name) - 1,     \
                                               VESK_DETAIL_TAIL(__VA_ARGS__)),    \
                     &id::vesk_body, nullptr __VA_OPT__(, ) __VA_ARGS__);         \
  }                                                                               \
  void id::vesk_body()

#include "vesk/test_families.hpp"
