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
// is named by its position: `ns::resizes::0`), `ns::parses_back<int>`.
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

template <typename F>
inline constexpr bool is_fixture =
    std::is_class_v<F> && !std::is_final_v<F> && std::is_default_constructible_v<F>;

/// The steps of a fixture test, which the library takes in turn.
enum class FixtureStep : unsigned char { SetUp, Body, TearDown };

/// One step of the test class `Test` derived from `F`: construction (returns the object), the
/// body, destruction. A fixture that cannot be constructed was refused by the macro's assertion
/// already.
template <typename Test, typename F>
void* fixture_step(FixtureStep step, void* test) {
  if constexpr (is_fixture<F>) {
    switch (step) {
      case FixtureStep::SetUp:
        return new Test();
      case FixtureStep::Body:
        static_cast<Test*>(test)->vesk_test_body();
        break;
      case FixtureStep::TearDown:
        delete static_cast<Test*>(test);
        break;
    }
  }
  return nullptr;
}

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

/// Evaluates the family's range once, keeps a copy of each element for the program's life and
/// adds it as a case.
template <typename Family>
void expand_cases(CaseList& list) {
  using Element = typename Family::vesk_element;
  if constexpr (!std::is_same_v<Element, NotACase>) {
    for (auto&& element : Family::vesk_cases()) {
      const Element* kept = new Element(static_cast<decltype(element)&&>(element));
      if constexpr (CaseValue<Element>::labelled) {
        add_case(list, &kept->label, &kept->value);
      } else {
        add_case(list, nullptr, kept);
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
                                                                   TypeList<T...>,
                                                                   const A&... attributes) {
  return {{site, attributes_of(attributes...), nullptr, nullptr},
          {TypeCase{&typeid(T), &Family::template vesk_body<T>}...}};
}
// A first argument that is no vesk::types: refused by the macro's assertion already.
template <typename Family, typename... A>
[[nodiscard]] constexpr TypedTestRecord<0> typed_record(const TestSite& site, const A&...) {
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

/// Defines and registers a test on a fixture: VESK_TEST_F(Fixture, name[, attributes...]) { body }.
/// A Fixture is constructed before the body (set-up) and destroyed after it (tear-down), also
/// when the body fails; the body is a member function of a class derived from Fixture.
#define VESK_TEST_F(Fixture, name, ...)                                                       \
  static_assert(::vesk::detail::is_fixture<Fixture>,                                          \
                "VESK_TEST_F needs a fixture class that is not final and can be constructed " \
                "without arguments");                                                         \
  class Fixture##_##name##_vesk_test : public Fixture {                                       \
   public:                                                                                    \
    static void vesk_test() {                                                                 \
      ::vesk::detail::run_fixture_test(                                                       \
          {&::vesk::detail::fixture_step<Fixture##_##name##_vesk_test, Fixture>, #Fixture});  \
    }                                                                                         \
    void vesk_test_body();                                                                    \
  };                                                                                          \
  VESK_DETAIL_CHECK_ATTRIBUTES("VESK_TEST_F(Fixture, name)", __VA_ARGS__);                    \
  VESK_DETAIL_RECORD(                                                                         \
      vesk_test_record_##Fixture##_##name,                                                    \
      ::vesk::detail::test_site(#Fixture "::" #name, typeid(Fixture##_##name##_vesk_test),    \
                                ::std::source_location::current(),                            \
                                sizeof("VESK_TEST_F(" #Fixture ", ") - 1, sizeof(#name) - 1,  \
                                VESK_DETAIL_TAIL(__VA_ARGS__)),                               \
      &Fixture##_##name##_vesk_test::vesk_test, nullptr __VA_OPT__(, ) __VA_ARGS__);          \
  void Fixture##_##name##_vesk_test::vesk_test_body()

/// Defines and registers a test per element of a range: VESK_TEST_EACH(name, cases, param[,
/// attributes...]) { body using param }. `cases` is evaluated once, when the tests are first
/// listed; its elements are copied. Put a range with commas in parentheses.
#define VESK_TEST_EACH(name, cases, param, ...)                                                    \
  struct vesk_test_cases_##name {                                                                  \
    using vesk_range = decltype((cases));                                                          \
    static_assert(::vesk::detail::is_case_range<vesk_range>,                                       \
                  "VESK_TEST_EACH needs a range as its cases: an expression that begin() and "     \
                  "end() take, such as a container");                                              \
    using vesk_element = typename ::vesk::detail::CaseElement<vesk_range>::type;                   \
    using vesk_value = typename ::vesk::detail::CaseValue<vesk_element>::type;                     \
    static vesk_range vesk_cases() { return (cases); }                                             \
    static void vesk_run(const void* value) { vesk_body(*static_cast<const vesk_value*>(value)); } \
    static void vesk_body(const vesk_value& param);                                                \
  };                                                                                               \
  VESK_DETAIL_CHECK_ATTRIBUTES("VESK_TEST_EACH(name, cases, param)", __VA_ARGS__);                 \
  static constexpr ::vesk::detail::TestRecord vesk_test_record_##name{                             \
      ::vesk::detail::test_site(                                                                   \
          #name, typeid(vesk_test_cases_##name), ::std::source_location::current(),                \
          sizeof("VESK_TEST_EACH(") - 1, sizeof(#name) - 1,                                        \
          sizeof(", " #cases ", " #param) - 1 + VESK_DETAIL_TAIL(__VA_ARGS__)),                    \
      ::vesk::detail::attributes_of(__VA_ARGS__), nullptr, nullptr};                               \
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
  static constexpr auto vesk_test_record_##name =                                               \
      ::vesk::detail::typed_record<vesk_test_types_##name>(                                     \
          ::vesk::detail::test_site(#name, typeid(vesk_test_types_##name),                      \
                                    ::std::source_location::current(),                          \
                                    sizeof("VESK_TEST_TYPES(") - 1, sizeof(#name) - 1,          \
                                    sizeof(", " #T ", " #__VA_ARGS__) - 1),                     \
          __VA_ARGS__);                                                                         \
  static const ::vesk::detail::Registrar vesk_test_record_##name##_registration(                \
      vesk_test_record_##name);                                                                 \
  template <typename T>                                                                         \
  void vesk_test_types_##name::vesk_body()
