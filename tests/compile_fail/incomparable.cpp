// Values that cannot be compared: each case is a build that must fail with the one readable
// error at the call, not deep inside a header. Case 0 compiles the same calls on values that can
// be compared, so a broken source or include shows as a failure of its own.
#include <string>
#include <vesk/test.hpp>

namespace {

struct Opaque {};

#if VESK_CASE == 0
[[maybe_unused]] void holds() {
  vesk::check_eq(1, 2L);
  vesk::expect_lt(std::string("a"), "b");
  vesk::check_eq(L'a', L'b');
  vesk::check_eq(u8'a', u8'b');
  vesk::check_eq(u'a', u'b');
  vesk::check_eq(U'a', U'b');
  vesk::check_eq(std::u16string(u"a"), u"a");
  VESK_CHECK(1 == 1);
  vesk::check_contains(std::string("ab"), "a");
}
#elif VESK_CASE == 1
[[maybe_unused]] void no_equality() {
  vesk::check_eq(Opaque{}, 1);
}
#elif VESK_CASE == 2
[[maybe_unused]] void no_order() {
  vesk::expect_lt(Opaque{}, Opaque{});
}
#elif VESK_CASE == 3
[[maybe_unused]] void no_decomposed_equality() {
  const Opaque value;
  VESK_CHECK(value == 1);
}
#elif VESK_CASE == 4
[[maybe_unused]] void no_text() {
  vesk::check_contains(42, "4");
}
#endif

}  // namespace
