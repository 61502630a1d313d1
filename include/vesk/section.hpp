// Sections: the parts of a test's body that share its set-up, each run on a path of its own.
// Included by <vesk/test.hpp>.
//
//     VESK_TEST(a_stack) {
//       Stack stack;                                   // runs again for every path
//       VESK_SECTION("starts empty") { vesk::check_eq(stack.size(), 0U); }
//       VESK_SECTION("after a push") {
//         stack.push(1);
//         VESK_SECTION("holds it") { vesk::check_eq(stack.top(), 1); }
//         VESK_SECTION("pops it") { vesk::check_eq(stack.pop(), 1); }
//       }
//       for (const Row& row : rows) {
//         VESK_SECTION("row ", row.name) { vesk::check_eq(stack.push(row.value), row.value); }
//       }
//     }
//
// The body runs once per leaf path ("starts empty", "after a push / holds it", ...), entering one
// section at each level of a run, so that every leaf runs exactly once. A section's name is its
// values joined as vesk::context joins them; two sections beside each other with one name fail
// the test. A failure names the path of its run ("section: after a push / pops it"), and the test
// fails when any path fails; it stays one test for filters, listings and reports.
#pragma once

#include <source_location>

#include "vesk/context.hpp"
#include "vesk/test_record.hpp"
#include "vesk/text.hpp"

namespace vesk::detail {

/// One section of a test's body where it is written: entered or passed over by the run of the
/// body in progress on this thread.
class [[nodiscard]] SectionGuard {
 public:
  SectionGuard(Text name, const std::source_location& where);
  ~SectionGuard();
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;

  [[nodiscard]] explicit operator bool() const noexcept { return entered_; }

 private:
  bool entered_ = false;
  int unwinding_ = 0;  ///< Exceptions in flight when the section was entered.
};

/// A section's name: `values` joined as vesk::context joins them.
template <typename... Values>
[[nodiscard]] Text section_name(const Values&... values) {
  Text text;
  (append_context(text, values), ...);
  return text;
}

}  // namespace vesk::detail

/// A section of a test's body: VESK_SECTION(name...) { ... }. The name is one value or several
/// (texts and anything the checks print), joined as vesk::context joins them.
#define VESK_SECTION(...) \
  VESK_DETAIL_SECTION(VESK_DETAIL_CAT(vesk_section_, __COUNTER__), __VA_ARGS__)

// The empty branch takes the section's own `else`, so an `else` after the section's block goes to
// an `if` written around it, and is an error without one.
#define VESK_DETAIL_SECTION(guard, ...)                                                   \
  if (const ::vesk::detail::SectionGuard guard{::vesk::detail::section_name(__VA_ARGS__), \
                                               ::std::source_location::current()};        \
      !static_cast<bool>(guard)) {                                                        \
  } else
