// What a registration macro leaves in the program: a constant record of plain data per test and
// one call of the library that adds it to the list. Everything else (the qualified name, the
// descriptor, the tests of a family) is made in the library when the list is first asked for,
// so a source of many tests compiles to many small records and as many calls, never to one huge
// initialisation function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "vesk/duration.hpp"
#include "vesk/test_function.hpp"
#include "vesk/text.hpp"

namespace vesk {

/// Attribute: the test is skipped unless ignored tests are asked for; `reason` shows with it.
struct Ignore {
  std::optional<std::string_view> reason;
};
/// Ignores the test without a reason.
[[nodiscard]] constexpr Ignore ignore() noexcept {
  return {};
}
/// Ignores the test; the runner shows `reason`.
[[nodiscard]] constexpr Ignore ignore(std::string_view reason) noexcept {
  return {reason};
}

/// Attribute: the test passes only by failing, and with a message holding `substring` if given.
struct ExpectFailure {
  std::optional<std::string_view> substring;
};
/// The test passes only when it fails.
[[nodiscard]] constexpr ExpectFailure expect_failure() noexcept {
  return {};
}
/// The test passes only when it fails with a message that contains `substring`.
[[nodiscard]] constexpr ExpectFailure expect_failure(std::string_view substring) noexcept {
  return {substring};
}

/// Attribute: the kind of test, which sets its time limits and its JUnit class name.
struct Kind {
  TestKind value;
};
/// Marks the test as of kind `value` (Unit when not given).
[[nodiscard]] constexpr Kind kind(TestKind value) noexcept {
  return {value};
}

/// Attribute: the test runs in a process of its own, so a crash or an exit fails it alone.
struct Isolated {};
/// Runs the test in a process of its own.
[[nodiscard]] constexpr Isolated isolated() noexcept {
  return {};
}

/// Attribute: the test's tags, by which --tag and --skip-tag select it and CTest labels it. Each
/// tag is a constant text of ASCII letters, digits and `_`, `-`, `.` or `:`.
template <std::size_t N>
struct Tags {
  std::string_view names[N];
};
/// Tags the test: vesk::tags("db", "slow").
template <typename... T>
[[nodiscard]] constexpr Tags<sizeof...(T)> tags(const T&... names) noexcept
    requires(sizeof...(T) > 0 && (std::is_convertible_v<const T&, std::string_view> && ...)) {
  return {{std::string_view(names)...}};
}

namespace detail {

[[nodiscard]] constexpr std::intmax_t common_divisor(std::intmax_t a, std::intmax_t b) noexcept {
  while (b != 0) {
    const std::intmax_t rest = a % b;
    a = b;
    b = rest;
  }
  return a < 0 ? -a : a;
}

/// `limit` in nanoseconds, as std::chrono::duration_cast makes it (truncated toward zero).
template <Duration D>
[[nodiscard]] constexpr std::int64_t nanoseconds_of(const D& limit) noexcept {
  using Common = std::common_type_t<typename D::rep, std::intmax_t>;
  constexpr std::intmax_t giga = 1'000'000'000;
  constexpr std::intmax_t reduced = common_divisor(giga, D::period::den);
  constexpr std::intmax_t num = D::period::num * (giga / reduced);
  constexpr std::intmax_t den = D::period::den / reduced;
  const auto count = static_cast<Common>(limit.count());
  if constexpr (num == 1 && den == 1) {
    return static_cast<std::int64_t>(count);
  } else if constexpr (den == 1) {
    return static_cast<std::int64_t>(count * static_cast<Common>(num));
  } else if constexpr (num == 1) {
    return static_cast<std::int64_t>(count / static_cast<Common>(den));
  } else {
    return static_cast<std::int64_t>(count * static_cast<Common>(num) / static_cast<Common>(den));
  }
}

}  // namespace detail

/// Attribute: the test fails when it is still running after `limit` (see the guide's timeouts).
struct Timeout {
  std::int64_t nanoseconds;  ///< The limit.
};
/// Ends the test after `limit`, a std::chrono::duration (> 0; a shorter run-wide timeout still
/// applies).
template <detail::Duration D>
[[nodiscard]] constexpr Timeout timeout(const D& limit) noexcept {
  return {detail::nanoseconds_of(limit)};
}

namespace detail {

/// Where a macro stands and what it names: `name` as the macro writes it, `scope` a type declared
/// beside it (its demangled name gives the namespaces), the columns of the name in the source.
struct TestSite {
  std::string_view name;
  const std::type_info* scope = nullptr;
  const char* file = "";
  std::uint32_t line = 0;
  std::uint32_t column = 0;  ///< First column of the name.
  std::uint32_t width = 0;   ///< Columns the name takes in the source.
};

/// The site of a macro at `where` whose name starts `offset` columns after the macro, takes
/// `width` columns and is followed by `tail` columns of arguments before the closing parenthesis.
/// GCC places `where` at the macro's name, clang at its closing parenthesis (so there the span is
/// exact for a macro written on one line, as formatted).
[[nodiscard]] constexpr TestSite test_site(std::string_view name, const std::type_info& scope,
                                           const std::source_location& where,
                                           [[maybe_unused]] std::size_t offset, std::size_t width,
                                           [[maybe_unused]] std::size_t tail) noexcept {
#if defined(__clang__)
  const std::size_t before = width + tail;
  const std::size_t column = where.column() > before ? where.column() - before : 1;
#else
  const std::size_t column = where.column() + offset;
#endif
  return {name,
          &scope,
          where.file_name(),
          static_cast<std::uint32_t>(where.line()),
          static_cast<std::uint32_t>(column),
          static_cast<std::uint32_t>(width)};
}

/// A test's tags as its record holds them: constant texts of the program.
struct TagSpan {
  const std::string_view* names = nullptr;
  std::size_t size = 0;
};

/// The tags of all the vesk::tags attributes of a test, kept beside its record (which refers to
/// them): `N` in all.
template <std::size_t N>
struct TagStore {
  std::string_view names[N > 0 ? N : 1] = {};
  [[nodiscard]] constexpr TagSpan span() const noexcept { return {N > 0 ? names : nullptr, N}; }
};

template <typename A>
inline constexpr std::size_t tag_count = 0;
template <std::size_t N>
inline constexpr std::size_t tag_count<Tags<N>> = N;

template <std::size_t N, typename A>
constexpr void store_tags(TagStore<N>& store, std::size_t& at, const A& attribute) noexcept {
  constexpr std::size_t count = tag_count<A>;
  if constexpr (count != 0) {
    for (const std::string_view name : attribute.names) store.names[at++] = name;
  }
}

/// The tags among `attributes`, in their order.
template <typename... A>
[[nodiscard]] constexpr TagStore<(tag_count<A> + ... + 0)> tags_of(
    const A&... attributes) noexcept {
  TagStore<(tag_count<A> + ... + 0)> store;
  [[maybe_unused]] std::size_t at = 0;
  (store_tags(store, at, attributes), ...);
  return store;
}

/// Whether `tag` may be a tag; the reason it may not otherwise, after "is no tag: ". A tag goes
/// into CTest labels, command lines and JSON as it is, so it keeps to a few plain characters.
[[nodiscard]] constexpr std::string_view tag_refusal(std::string_view tag) noexcept {
  if (tag.empty()) return "it is empty";
  for (const char c : tag) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.' || c == ':';
    if (!plain)
      return "it holds a character other than ASCII letters, digits, `_`, `-`, `.` and `:`";
  }
  return {};
}

/// The attributes of a test, folded at compile time.
struct TestAttributes {
  bool ignore = false;
  bool has_ignore_reason = false;
  std::string_view ignore_reason;
  ExpectedFailureKind expected_failure = ExpectedFailureKind::NotExpected;
  std::string_view expected_text;
  TestKind kind = TestKind::Unit;
  bool isolated = false;
  std::int64_t timeout_nanoseconds = 0;  ///< 0: no limit of its own.
  TagSpan tags;
};

template <typename A>
inline constexpr bool is_attribute = std::is_same_v<A, Ignore> ||
                                     std::is_same_v<A, ExpectFailure> || std::is_same_v<A, Kind> ||
                                     std::is_same_v<A, Isolated> || std::is_same_v<A, Timeout> ||
                                     (tag_count<A> > 0);

/// True when every argument is an attribute; the macros assert it where they stand.
template <typename... A>
[[nodiscard]] constexpr bool attributes_only(const A&...) noexcept {
  return (is_attribute<A> && ...);
}

constexpr void fold_attribute(TestAttributes& into, const Ignore& attribute) noexcept {
  into.ignore = true;
  into.has_ignore_reason = attribute.reason.has_value();
  into.ignore_reason = attribute.reason.value_or(std::string_view());
}
constexpr void fold_attribute(TestAttributes& into, const ExpectFailure& attribute) noexcept {
  into.expected_failure = attribute.substring ? ExpectedFailureKind::ExpectedWithMessage
                                              : ExpectedFailureKind::Expected;
  into.expected_text = attribute.substring.value_or(std::string_view());
}
constexpr void fold_attribute(TestAttributes& into, const Kind& attribute) noexcept {
  into.kind = attribute.value;
}
constexpr void fold_attribute(TestAttributes& into, const Isolated& /*attribute*/) noexcept {
  into.isolated = true;
}
// A limit of zero or less would end the test before it starts: it sets no limit.
constexpr void fold_attribute(TestAttributes& into, const Timeout& attribute) noexcept {
  into.timeout_nanoseconds = attribute.nanoseconds > 0 ? attribute.nanoseconds : 0;
}
// The tags themselves come from the record's TagStore, as this span.
constexpr void fold_attribute(TestAttributes& into, const TagSpan& tags) noexcept {
  into.tags = tags;
}
// Anything else (vesk::tags included, taken as its TagSpan) was refused by the macro's assertion
// already; one error is enough.
template <typename A>
constexpr void fold_attribute(TestAttributes&, const A&) noexcept {}

template <typename... A>
[[nodiscard]] constexpr TestAttributes attributes_of(const A&... attributes) noexcept {
  TestAttributes folded;
  (fold_attribute(folded, attributes), ...);
  return folded;
}

/// One test as the macros leave it: constant, plain data. Exactly one of `test` and `bench` is
/// set, or neither for a family whose tests the library makes.
struct TestRecord {
  TestSite site;
  TestAttributes attributes;
  PlainTestFunction test = nullptr;
  BenchFunction bench = nullptr;
};

/// One test of a VESK_TEST_TYPES family: the type it runs with and its function.
struct TypeCase {
  const std::type_info* type = nullptr;
  PlainTestFunction test = nullptr;
};

/// The record of a VESK_TEST_TYPES family with its `N` types.
template <std::size_t N>
struct TypedTestRecord {
  TestRecord record;
  TypeCase types[N > 0 ? N : 1];
};

/// Collects the cases of a VESK_TEST_EACH family when the library expands it.
class CaseList;
/// Adds one case to `list`: its test runs the family's body on `value`, named after `*label`, or
/// after its position when `label` is null. `value` lives as long as the program.
void add_case(CaseList& list, const Text* label, const void* value);
/// Evaluates a family's range once and adds each element with add_case.
using CaseExpansion = void (*)(CaseList&);
/// Runs a family's body on one case's value.
using CaseRunner = void (*)(const void*);

/// Adds a record to the list registered_tests returns. One call per macro, made during static
/// initialisation; the record must live as long as the program.
class Registrar {
 public:
  explicit Registrar(const TestRecord& record) noexcept;
  Registrar(const TestRecord& record, const TypeCase* types, std::size_t count) noexcept;
  Registrar(const TestRecord& record, CaseExpansion expand, CaseRunner run) noexcept;
  template <std::size_t N>
  explicit Registrar(const TypedTestRecord<N>& typed) noexcept
      : Registrar(typed.record, typed.types, N) {}
};

}  // namespace detail
}  // namespace vesk

#define VESK_DETAIL_CAT_INNER(a, b) a##b
#define VESK_DETAIL_CAT(a, b) VESK_DETAIL_CAT_INNER(a, b)

// Where the macro stands, one error for a wrong attribute.
#define VESK_DETAIL_CHECK_ATTRIBUTES(macro, ...)                             \
  static_assert(::vesk::detail::attributes_only(__VA_ARGS__), macro          \
                " takes attributes after its arguments: vesk::ignore(...), " \
                "vesk::expect_failure(...) or vesk::kind(...)")

// The tags of a record, kept beside it: the record refers to them.
#define VESK_DETAIL_TAGS(record_name, ...) \
  static constexpr auto VESK_DETAIL_CAT(record_name, _tags) = ::vesk::detail::tags_of(__VA_ARGS__)

// The constant record `record_name` and its registration.
#define VESK_DETAIL_RECORD(record_name, site, test, bench, ...)                   \
  VESK_DETAIL_TAGS(record_name, __VA_ARGS__);                                     \
  static constexpr ::vesk::detail::TestRecord record_name{                        \
      site,                                                                       \
      ::vesk::detail::attributes_of(                                              \
          VESK_DETAIL_CAT(record_name, _tags).span() __VA_OPT__(, ) __VA_ARGS__), \
      test, bench};                                                               \
  static const ::vesk::detail::Registrar VESK_DETAIL_CAT(record_name, _registration)(record_name)

// The columns of a macro's arguments after its name, as formatted: ", " and the attributes.
#define VESK_DETAIL_TAIL(...) (sizeof(__VA_OPT__(", ") #__VA_ARGS__) - 1)
