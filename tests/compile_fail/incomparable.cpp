// Values that can and cannot be compared. Case 0 compiles every comparison that must compile (a
// broken source or include shows as its failure); each other case is a call that must fail with
// the one readable error at the call, naming the cure where there is a usual one.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vesk/test.hpp>

namespace {

struct Opaque {};
enum class Color { red };

#if VESK_CASE == 0
struct Row {
  int cells = 0;
};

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
  // Pointers of every kind against an integer 0 and NULL, both ways round.
  FILE* const file = nullptr;
  const int* const number = nullptr;
  void (*const function)() = nullptr;
  int Row::*const member = &Row::cells;
  const char* const text = nullptr;
  VESK_CHECK(file != 0);
  VESK_EXPECT(number == NULL);
  VESK_CHECK(0 == function);
  vesk::expect_eq(0, number);
  vesk::check_ne(NULL, file);
  vesk::check_ne(member, 0);
  vesk::expect_eq(text, 0);
  const std::unique_ptr<int> owner;
  VESK_EXPECT(owner == NULL);
  vesk::check_eq(0, owner);
  // Floating values within a tolerance.
  VESK_CHECK(0.1 + 0.2 == vesk::approx(0.3));
  VESK_CHECK(vesk::approx(1.0F).ulps(4) != 2.0);
  vesk::check_eq(1, vesk::approx(1.0).margin(0.5));
  vesk::expect_ne(vesk::approx(2).epsilon(1e-9), 3U);
  vesk::check_float_eq(1.0F, 1.0);
  vesk::expect_float_eq(1, 1.0);
}
#elif VESK_CASE == 1
[[maybe_unused]] void no_equality() {
  vesk::check_eq(Opaque{}, 1);  // case 1 fails here
}
#elif VESK_CASE == 2
[[maybe_unused]] void no_order() {
  vesk::expect_lt(Opaque{}, Opaque{});  // case 2 fails here
}
#elif VESK_CASE == 3
[[maybe_unused]] void no_decomposed_equality() {
  const Opaque value;
  VESK_CHECK(value == 1);  // case 3 fails here
}
#elif VESK_CASE == 4
[[maybe_unused]] void no_text() {
  vesk::check_contains(42, "4");  // case 4 fails here
}
#elif VESK_CASE == 5
[[maybe_unused]] void pointer_order() {
  const int* const number = nullptr;
  vesk::check_lt(number, 0);  // case 5 fails here
}
#elif VESK_CASE == 6
[[maybe_unused]] void decomposed_pointer_order() {
  FILE* const file = nullptr;
  VESK_CHECK(file >= NULL);  // case 6 fails here
}
#elif VESK_CASE == 7
[[maybe_unused]] void enumeration() {
  vesk::check_eq(Color::red, 0);  // case 7 fails here
}
#elif VESK_CASE == 8
[[maybe_unused]] void text_widths() {
  vesk::expect_eq(std::string("a"), u"a");  // case 8 fails here
}
#elif VESK_CASE == 9
[[maybe_unused]] void text_and_number() {
  VESK_EXPECT(std::string("5") == 5);  // case 9 fails here
}
#elif VESK_CASE == 10
[[maybe_unused]] void unrelated_pointers() {
  const int* const number = nullptr;
  const double* const real = nullptr;
  vesk::check_ne(number, real);  // case 10 fails here
}
#elif VESK_CASE == 11
[[maybe_unused]] void approx_and_text() {
  vesk::check_eq(std::string("1"), vesk::approx(1.0));  // case 11 fails here
}
#endif

}  // namespace
