// Tests made from a fixture, from each element of a range, and for each of a list of types.
// Included by <vesk/test.hpp>.
//
//     struct Database {
//       Database() { open("scratch.db"); }   // set-up
//       ~Database() { close(); }             // tear-down
//       Connection connection;
//     };
//     VESK_TEST_F(Database, starts_empty) { vesk::check_eq(connection.rows(), 0); }
//
//     const std::array sizes{vesk::case_of("empty", 0), vesk::case_of("one", 1)};
//     VESK_TEST_EACH(resizes, sizes, size) { vesk::check_eq(make(size).size(), size); }
//
//     VESK_TEST_TYPES(parses_back, T, vesk::types<int, long, double>) { ... T ... }
//
// Names: `ns::Database::starts_empty`, `ns::resizes::empty` (an element that is no vesk::Case
// is named by its position: `ns::resizes::0`), `ns::parses_back<int>`. A fixture's own SetUp()
// and TearDown() run after its constructor and before its destructor; VESK_TEST_F_NAMED names a
// fixture test by a text, VESK_TEST_TYPES_F makes typed tests on a fixture template.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "vesk/test_record.hpp"
#include "vesk/text.hpp"

namespace vesk {

/// An element of a VESK_TEST_EACH range with the label its test is named after.
template <typename T>
struct Case {
  detail::Text label;
  T value;
};

/// The element `value` of a VESK_TEST_EACH range, its test named `<family>::label`.
template <typename T>
[[nodiscard]] Case<std::decay_t<T>> case_of(std::string_view label, T&& value) {
  return {detail::Text(label), std::forward<T>(value)};
}

/// The types of a VESK_TEST_TYPES family: vesk::types<int, long, double>.
template <typename... T>
struct TypeList {};
template <typename... T>
inline constexpr TypeList<T...> types{};

namespace detail {

/// Made only as the base of a test class: a protected constructor or destructor will do.
template <typename F>
struct DerivedFixture : F {};
template <typename F>
inline constexpr bool is_fixture =
    std::conjunction_v<std::is_class<F>, std::negation<std::is_final<F>>,
                       std::is_default_constructible<DerivedFixture<F>>>;

/// The steps of a fixture test, which the library takes in turn.
enum class FixtureStep : unsigned char { SetUp, Body, TearDown };

/// Whether the fixture `F` has a SetUp() and a TearDown() of its own, public or protected: asked
/// once per fixture, from a class derived from it.
template <typename F>
struct FixtureMembers : F {
  static constexpr bool set_up = requires(FixtureMembers & fixture) { fixture.SetUp(); };
  static constexpr bool tear_down = requires(FixtureMembers & fixture) { fixture.TearDown(); };
};

/// Declares both names, so that a class derived from a fixture and from this one finds either
/// name twice when the fixture declares it too, whatever its access.
struct SetUpAndTearDownNames {
  void SetUp();
  void TearDown();
};
template <typename F>
struct FixtureNames : F, SetUpAndTearDownNames {};

/// Whether every SetUp() and TearDown() the fixture `F` declares is one its tests call: a private
/// one (or one that takes arguments) would silently never run. Asked only of a fixture.
template <bool fixture, typename F>
inline constexpr bool calls_its_own_steps = true;
template <typename F>
inline constexpr bool calls_its_own_steps<true, F> = (FixtureMembers<F>::set_up ||
                                                      requires { &FixtureNames<F>::SetUp; }) &&
                                                     (FixtureMembers<F>::tear_down ||
                                                      requires { &FixtureNames<F>::TearDown; });

/// The steps of the fixture tests; a friend of each test class, so that a fixture's protected
/// SetUp() and TearDown() count too.
struct FixtureAccess {
  /// One step of the test class `Test` derived from `F`: construction and SetUp() (returns the
  /// object), the body, TearDown() and destruction. A set-up that did not finish has no
  /// TearDown(). A fixture that cannot be constructed was refused by the macro's assertion
  /// already. One function for the three, as every fixture test makes its own.
  template <typename Test, typename F>
  static void* step(FixtureStep step, void* test) {
    if constexpr (is_fixture<F>) {
      switch (step) {
        case FixtureStep::SetUp: {
          Test* const made = new Test();
          if constexpr (FixtureMembers<F>::set_up) {
            try {
              made->SetUp();
            } catch (...) {
              delete made;
              throw;
            }
          }
          return made;
        }
        case FixtureStep::Body:
          static_cast<Test*>(test)->vesk_test_body();
          break;
        case FixtureStep::TearDown: {
          Test* const made = static_cast<Test*>(test);
          if constexpr (FixtureMembers<F>::tear_down) {
            try {
              made->TearDown();
            } catch (...) {
              delete made;
              throw;
            }
          }
          delete made;
          break;
        }
      }
    }
    return nullptr;
  }
};

/// A fixture test as the library runs it: set-up, body, tear-down, each failure with a note of
/// where it happened.
struct FixtureCalls {
  void* (*step)(FixtureStep, void*);
  const char* fixture;  ///< As the macro names it.
};
void run_fixture_test(const FixtureCalls& calls);

using std::begin;
using std::end;
/// What a range-based for loop takes.
template <typename R>
concept CaseRange = requires(std::remove_reference_t<R>& range) {
  begin(range);
  end(range);
};

template <typename R>
inline constexpr bool is_case_range = CaseRange<R>;

/// Not a range: refused by the macro's assertion already.
struct NotACase {};

template <typename R, bool = CaseRange<R>>
struct CaseElement {
  using type = NotACase;
};
template <typename R>
struct CaseElement<R, true> {
  using type = std::remove_cvref_t<decltype(*begin(std::declval<std::remove_reference_t<R>&>()))>;
};

template <typename E>
struct CaseValue {
  using type = E;
  static constexpr bool labelled = false;
};
template <typename T>
struct CaseValue<Case<T>> {
  using type = T;
  static constexpr bool labelled = true;
};

/// Whether the elements of `R` can be cases: a range whose iterator yields references is kept
/// and referred to, and one that makes its elements as it goes keeps each, so they must move.
template <typename R>
concept KeepsCases =
    !CaseRange<R> ||
    std::is_lvalue_reference_v<decltype(*begin(std::declval<std::remove_reference_t<R>&>()))> ||
    std::is_move_constructible_v<typename CaseElement<R>::type>;

/// The range of a family for the program's life: the one the expression names, or the one it
/// makes, kept (made in place, so it need not move).
template <typename Family>
decltype(auto) kept_range() {
  using Range = typename Family::vesk_range;
  if constexpr (std::is_reference_v<Range>) {
    return Family::vesk_cases();
  } else {
    // Never destroyed: a test may still run while the program ends.
    static Range* const kept = new Range(Family::vesk_cases());
    return *kept;
  }
}

template <typename Element>
void add_element(CaseList& list, const Element& element) {
  if constexpr (CaseValue<Element>::labelled) {
    add_case(list, &element.label, &element.value);
  } else {
    add_case(list, nullptr, &element);
  }
}

/// Evaluates the family's range once and adds each element as a case, referring to it where the
/// range holds it and keeping it where the range only makes it.
template <typename Family>
void expand_cases(CaseList& list) {
  using Element = typename Family::vesk_element;
  if constexpr (!std::is_same_v<Element, NotACase> && KeepsCases<typename Family::vesk_range>) {
    for (auto&& element : kept_range<Family>()) {
      if constexpr (std::is_lvalue_reference_v<decltype(element)>) {
        add_element<Element>(list, element);
      } else {
        add_element<Element>(list, *new Element(static_cast<decltype(element)&&>(element)));
      }
    }
  }
}

/// True when the first argument is a non-empty vesk::types<...>.
template <typename T>
inline constexpr bool is_type_list = false;
template <typename First, typename... Rest>
inline constexpr bool is_type_list<TypeList<First, Rest...>> = true;
[[nodiscard]] constexpr bool starts_with_types() noexcept {
  return false;
}
template <typename First, typename... Rest>
[[nodiscard]] constexpr bool starts_with_types(const First&, const Rest&...) noexcept {
  return is_type_list<First>;
}

template <typename Family, typename... T, typename... A>
[[nodiscard]] constexpr TypedTestRecord<sizeof...(T)> typed_record(const TestSite& site,
                                                                   TagSpan tags, TypeList<T...>,
                                                                   const A&... attributes) {
  return {{site, attributes_of(tags, attributes...), nullptr, nullptr},
          {TypeCase{&typeid(T), &Family::template vesk_body<T>}...}};
}
// A first argument that is no vesk::types: refused by the macro's assertion already.
template <typename Family, typename... A>
[[nodiscard]] constexpr TypedTestRecord<0> typed_record(const TestSite& site, TagSpan,
                                                        const A&...) {
  return {{site, {}, nullptr, nullptr}, {}};
}
[[nodiscard]] constexpr bool attributes_after_types() noexcept {
  return true;
}
template <typename First, typename... A>
[[nodiscard]] constexpr bool attributes_after_types(const First&, const A&... rest) noexcept {
  return attributes_only(rest...);
}

}  // namespace detail
}  // namespace vesk

// The class of a fixture test: derived from the fixture, with the body as a member function.
#define VESK_DETAIL_FIXTURE_TEST_CLASS(Test, Base, fixture_text)             \
  class Test : public Base {                                                 \
    friend struct ::vesk::detail::FixtureAccess;                             \
                                                                             \
   public:                                                                   \
    static void vesk_test() {                                                \
      ::vesk::detail::run_fixture_test(                                      \
          {&::vesk::detail::FixtureAccess::step<Test, Base>, fixture_text}); \
    }                                                                        \
    void vesk_test_body();                                                   \
  }

#define VESK_DETAIL_FIXTURE_ASSERT(macro, Fixture)                                                 \
  static_assert(::vesk::detail::is_fixture<Fixture>, macro                                         \
                " needs a fixture class that is not final and can be constructed "                 \
                "without arguments");                                                              \
  static_assert(::vesk::detail::calls_its_own_steps<::vesk::detail::is_fixture<Fixture>, Fixture>, \
                macro                                                                              \
                ": the fixture's SetUp() or TearDown() would never run: make it public or "        \
                "protected, taking no arguments")

/// Defines and registers a test on a fixture: VESK_TEST_F(Fixture, name[, attributes...]) { body }.
/// A Fixture is constructed before the body (set-up) and destroyed after it (tear-down), also
/// when the body fails; its own SetUp() and TearDown(), when it has them, run after the
/// constructor and before the destructor. The body is a member function of a class derived from
/// Fixture.
#define VESK_TEST_F(Fixture, name, ...)                                                      \
  VESK_DETAIL_FIXTURE_ASSERT("VESK_TEST_F", Fixture);                                        \
  VESK_DETAIL_FIXTURE_TEST_CLASS(Fixture##_##name##_vesk_test, Fixture, #Fixture);           \
  VESK_DETAIL_CHECK_ATTRIBUTES("VESK_TEST_F(Fixture, name)", __VA_ARGS__);                   \
  VESK_DETAIL_RECORD(                                                                        \
      vesk_test_record_##Fixture##_##name,                                                   \
      ::vesk::detail::test_site(#Fixture "::" #name, typeid(Fixture##_##name##_vesk_test),   \
                                ::std::source_location::current(),                           \
                                sizeof("VESK_TEST_F(" #Fixture ", ") - 1, sizeof(#name) - 1, \
                                VESK_DETAIL_TAIL(__VA_ARGS__)),                              \
      &Fixture##_##name##_vesk_test::vesk_test, nullptr __VA_OPT__(, ) __VA_ARGS__);         \
  void Fixture##_##name##_vesk_test::vesk_test_body()

/// As VESK_TEST_F, for a test named by a text: VESK_TEST_F_NAMED(Fixture, "reads a row"[,
/// attributes...]) { body }, named `<namespaces>::Fixture::reads a row`.
#define VESK_TEST_F_NAMED(Fixture, text, ...) \
  VESK_DETAIL_F_NAMED(VESK_DETAIL_CAT(vesk_test_f_named_, __LINE__), Fixture, text, __VA_ARGS__)

// As VESK_TEST_NAMED, the test class is in an unnamed namespace and told apart by its line.
#define VESK_DETAIL_F_NAMED(id, Fixture, text, ...)                                               \
  static_assert(::vesk::detail::is_name_literal<decltype((text))>,                                \
                "VESK_TEST_F_NAMED takes the test's name as a string literal that is not empty"); \
  VESK_DETAIL_FIXTURE_ASSERT("VESK_TEST_F_NAMED", Fixture);                                       \
  namespace {                                                                                     \
  VESK_DETAIL_FIXTURE_TEST_CLASS(id, Fixture, #Fixture);                                          \
  constexpr auto VESK_DETAIL_CAT(id, _name) = ::vesk::detail::scoped_name(#Fixture, text);        \
  VESK_DETAIL_CHECK_ATTRIBUTES("VESK_TEST_F_NAMED(Fixture, \"text\")", __VA_ARGS__);              \
  VESK_DETAIL_RECORD(VESK_DETAIL_CAT(id, _record),                                                \
                     ::vesk::detail::test_site(VESK_DETAIL_CAT(id, _name).view(), typeid(id),     \
                                               ::std::source_location::current(),                 \
                                               sizeof("VESK_TEST_F_NAMED(" #Fixture ", ") - 1,    \
                                               sizeof(#text) - 1, VESK_DETAIL_TAIL(__VA_ARGS__)), \
                     &id::vesk_test, nullptr __VA_OPT__(, ) __VA_ARGS__);                         \
  }                                                                                               \
  void id::vesk_test_body()

/// Defines and registers a test per element of a range: VESK_TEST_EACH(name, cases, param[,
/// attributes...]) { body using param }. `cases` is evaluated once, when the tests are first
/// listed, and kept for the program's life; each case refers to its element (an element the range
/// makes as it goes is kept instead). Put a range with commas in parentheses.
#define VESK_TEST_EACH(name, cases, param, ...)                                                    \
  struct vesk_test_cases_##name {                                                                  \
    using vesk_range = decltype((cases));                                                          \
    static_assert(::vesk::detail::is_case_range<vesk_range>,                                       \
                  "VESK_TEST_EACH needs a range as its cases: an expression that begin() and "     \
                  "end() take, such as a container");                                              \
    static_assert(::vesk::detail::KeepsCases<vesk_range>,                                          \
                  "VESK_TEST_EACH keeps each element a range makes as it goes, so they must be "   \
                  "movable: name a container of them, which the cases then refer to");             \
    using vesk_element = typename ::vesk::detail::CaseElement<vesk_range>::type;                   \
    using vesk_value = typename ::vesk::detail::CaseValue<vesk_element>::type;                     \
    static vesk_range vesk_cases() { return (cases); }                                             \
    static void vesk_run(const void* value) { vesk_body(*static_cast<const vesk_value*>(value)); } \
    static void vesk_body(const vesk_value& param);                                                \
  };                                                                                               \
  VESK_DETAIL_CHECK_ATTRIBUTES("VESK_TEST_EACH(name, cases, param)", __VA_ARGS__);                 \
  VESK_DETAIL_TAGS(vesk_test_record_##name, __VA_ARGS__);                                          \
  static constexpr ::vesk::detail::TestRecord vesk_test_record_##name{                             \
      ::vesk::detail::test_site(                                                                   \
          #name, typeid(vesk_test_cases_##name), ::std::source_location::current(),                \
          sizeof("VESK_TEST_EACH(") - 1, sizeof(#name) - 1,                                        \
          sizeof(", " #cases ", " #param) - 1 + VESK_DETAIL_TAIL(__VA_ARGS__)),                    \
      ::vesk::detail::attributes_of(vesk_test_record_##name##_tags.span() __VA_OPT__(, )           \
                                        __VA_ARGS__),                                              \
      nullptr, nullptr};                                                                           \
  static const ::vesk::detail::Registrar vesk_test_record_##name##_registration(                   \
      vesk_test_record_##name, &::vesk::detail::expand_cases<vesk_test_cases_##name>,              \
      &vesk_test_cases_##name::vesk_run);                                                          \
  void vesk_test_cases_##name::vesk_body([[maybe_unused]] const vesk_value& param)

/// Defines and registers a test per type: VESK_TEST_TYPES(name, T, vesk::types<int, long>[,
/// attributes...]) { body using T }, each named `name<int>` after the type's demangled name.
#define VESK_TEST_TYPES(name, T, ...)                                                           \
  struct vesk_test_types_##name {                                                               \
    template <typename T>                                                                       \
    static void vesk_body();                                                                    \
  };                                                                                            \
  static_assert(::vesk::detail::starts_with_types(__VA_ARGS__),                                 \
                "VESK_TEST_TYPES takes vesk::types<...> with at least one type after the name " \
                "of its type parameter: VESK_TEST_TYPES(name, T, vesk::types<int, long>)");     \
  static_assert(::vesk::detail::attributes_after_types(__VA_ARGS__),                            \
                "VESK_TEST_TYPES(name, T, vesk::types<...>) takes attributes after the types: " \
                "vesk::ignore(...), vesk::expect_failure(...) or vesk::kind(...)");             \
  VESK_DETAIL_TAGS(vesk_test_record_##name, __VA_ARGS__);                                       \
  static constexpr auto vesk_test_record_##name =                                               \
      ::vesk::detail::typed_record<vesk_test_types_##name>(                                     \
          ::vesk::detail::test_site(#name, typeid(vesk_test_types_##name),                      \
                                    ::std::source_location::current(),                          \
                                    sizeof("VESK_TEST_TYPES(") - 1, sizeof(#name) - 1,          \
                                    sizeof(", " #T ", " #__VA_ARGS__) - 1),                     \
          vesk_test_record_##name##_tags.span(), __VA_ARGS__);                                  \
  static const ::vesk::detail::Registrar vesk_test_record_##name##_registration(                \
      vesk_test_record_##name);                                                                 \
  template <typename T>                                                                         \
  void vesk_test_types_##name::vesk_body()

/// Defines and registers a test per type on a fixture template: VESK_TEST_TYPES_F(Fixture, name,
/// T, vesk::types<int, long>[, attributes...]) { body using T }, each named
/// `Fixture::name<int>`. The body is a member function of a class derived from Fixture<T>, so it
/// names the fixture's members through `this->`.
#define VESK_TEST_TYPES_F(Fixture, name, T, ...)                                                  \
  struct vesk_test_types_##Fixture##_##name {                                                     \
    template <typename T>                                                                         \
    static void vesk_body();                                                                      \
  };                                                                                              \
  static_assert(::vesk::detail::starts_with_types(__VA_ARGS__),                                   \
                "VESK_TEST_TYPES_F takes vesk::types<...> with at least one type after the name " \
                "of its type parameter: VESK_TEST_TYPES_F(Fixture, name, T, vesk::types<int>)");  \
  static_assert(::vesk::detail::attributes_after_types(__VA_ARGS__),                              \
                "VESK_TEST_TYPES_F(Fixture, name, T, vesk::types<...>) takes attributes after "   \
                "the types: vesk::ignore(...), vesk::expect_failure(...) or vesk::kind(...)");    \
  template <typename T>                                                                           \
  VESK_DETAIL_FIXTURE_TEST_CLASS(Fixture##_##name##_vesk_types, Fixture<T>, #Fixture);            \
  template <typename T>                                                                           \
  void vesk_test_types_##Fixture##_##name::vesk_body() {                                          \
    VESK_DETAIL_FIXTURE_ASSERT("VESK_TEST_TYPES_F", Fixture<T>);                                  \
    Fixture##_##name##_vesk_types<T>::vesk_test();                                                \
  }                                                                                               \
  VESK_DETAIL_TAGS(vesk_test_record_##Fixture##_##name, __VA_ARGS__);                             \
  static constexpr auto vesk_test_record_##Fixture##_##name =                                     \
      ::vesk::detail::typed_record<vesk_test_types_##Fixture##_##name>(                           \
          ::vesk::detail::test_site(                                                              \
              #Fixture "::" #name, typeid(vesk_test_types_##Fixture##_##name),                    \
              ::std::source_location::current(), sizeof("VESK_TEST_TYPES_F(" #Fixture ", ") - 1,  \
              sizeof(#name) - 1, sizeof(", " #T ", " #__VA_ARGS__) - 1),                          \
          vesk_test_record_##Fixture##_##name##_tags.span(), __VA_ARGS__);                        \
  static const ::vesk::detail::Registrar vesk_test_record_##Fixture##_##name##_registration(      \
      vesk_test_record_##Fixture##_##name);                                                       \
  template <typename T>                                                                           \
  void Fixture##_##name##_vesk_types<T>::vesk_test_body()
