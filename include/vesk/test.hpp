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
// Write VESK_TEST and VESK_BENCH at namespace scope in a source file, as `VESK_TEST(name` with no
// space after the parenthesis: the span of the name is counted from the macro's column. A test's
// name is its qualified name ("parser::reads_an_empty_file"; anonymous namespaces are left out),
// its source path the file as the compiler names it, its kind Unit unless vesk::kind says
// otherwise. A test passes when its body returns; a check that does not hold fails it.
#pragma once

#include <chrono>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

#include "vesk/bencher.hpp"
#include "vesk/checks.hpp"
#include "vesk/context.hpp"
#include "vesk/death_checks.hpp"
#include "vesk/descriptor.hpp"
#include "vesk/exception_value.hpp"
#include "vesk/expect.hpp"
#include "vesk/skip.hpp"
#include "vesk/text_checks.hpp"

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

/// Attribute: the test fails when it is still running after `limit` (see the guide's timeouts).
struct Timeout {
  std::chrono::nanoseconds limit;
};
/// Ends the test after `limit` (> 0; a shorter run-wide timeout still applies).
template <typename Rep, typename Period>
[[nodiscard]] constexpr Timeout timeout(std::chrono::duration<Rep, Period> limit) noexcept {
  return {std::chrono::duration_cast<std::chrono::nanoseconds>(limit)};
}

namespace detail {

/// Applies one attribute to a descriptor.
void apply(TestDescriptor& desc, const Ignore& attribute);
void apply(TestDescriptor& desc, const ExpectFailure& attribute);
void apply(TestDescriptor& desc, const Kind& attribute);
void apply(TestDescriptor& desc, const Isolated& attribute);
void apply(TestDescriptor& desc, const Timeout& attribute);

/// The qualified name of a test named `name` declared in the scope of the type `scope_type`
/// (a demangled name such as "a::(anonymous namespace)::b::tag"): "a::b::name".
[[nodiscard]] std::string qualified_test_name(std::string_view scope_type, std::string_view name);

/// The descriptor of a test whose macro starts at `location` and whose name starts
/// `name_offset` columns after it.
[[nodiscard]] TestDescriptor macro_descriptor(std::string qualified_name, std::string_view name,
                                              const std::source_location& location,
                                              std::uint64_t name_offset);

/// A registered test for as long as the program runs. Constructed during static initialisation.
class Registration {
 public:
  /// Adds `entry` to the list registered_tests returns.
  explicit Registration(RegisteredTest entry);
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() = default;

 private:
  RegisteredTest entry_;
};

/// Runs a test body; returning means success.
template <void (*Body)()>
TestFnOutcome run_test_body() {
  Body();
  return termination_outcome(0);
}

/// The entry of the macro at `location`, named after `Tag`'s scope, with `attributes` applied.
template <typename Tag, typename Body, typename... Attributes>
RegisteredTest macro_entry(std::string_view name, const std::source_location& location,
                           std::uint64_t name_offset, Body body, const Attributes&... attributes) {
  RegisteredTest entry{
      macro_descriptor(qualified_test_name(demangled_type_name(typeid(Tag).name()), name), name,
                       location, name_offset),
      body};
  (apply(entry.desc, attributes), ...);
  return entry;
}

}  // namespace detail

/// Every test registered with VESK_TEST or VESK_BENCH in this program, sorted by name. Call it
/// after static initialisation (from the entry function), not during it.
[[nodiscard]] std::span<const RegisteredTest* const> registered_tests();

}  // namespace vesk

// The declarations, the registration and the head of the definition; the body follows the macro.
#define VESK_DETAIL_REGISTER(name, macro_text, body, ...)                   \
  struct vesk_test_scope_##name {};                                         \
  static const ::vesk::detail::Registration vesk_test_registration_##name(  \
      ::vesk::detail::macro_entry<vesk_test_scope_##name>(                  \
          #name, ::std::source_location::current(), sizeof(macro_text) - 1, \
          body __VA_OPT__(, ) __VA_ARGS__))

/// Defines and registers a test: VESK_TEST(name[, attributes...]) { body }.
#define VESK_TEST(name, ...)                                                                    \
  void name();                                                                                  \
  VESK_DETAIL_REGISTER(name, "VESK_TEST(", &::vesk::detail::run_test_body<&name>, __VA_ARGS__); \
  void name()

/// Defines and registers a benchmark: VESK_BENCH(name[, attributes...]) { bencher.iter(...); }.
#define VESK_BENCH(name, ...)                                                          \
  void name(::vesk::Bencher& bencher);                                                 \
  VESK_DETAIL_REGISTER(name, "VESK_BENCH(", static_cast<::vesk::BenchFunction>(&name), \
                       __VA_ARGS__);                                                   \
  void name([[maybe_unused]] ::vesk::Bencher& bencher)
