// What the fixture tests take as fixtures. Case 0: a fixture whose constructor and destructor are
// protected, as fixtures written for another framework's tests often are (only the test classes
// derived from them make one), on VESK_TEST_F, VESK_TEST_F_NAMED and VESK_TEST_TYPES_F. Case 1:
// one whose constructor is private, which no test class can call.
#include <vesk/test.hpp>

namespace {

#if VESK_CASE == 0
class Table {
 protected:
  Table() : rows(2) {}
  ~Table() = default;
  int rows;
};

VESK_TEST_F(Table, has_two_rows) {
  vesk::check_eq(rows, 2);
}

VESK_TEST_F_NAMED(Table, "has two rows") {
  vesk::check_eq(rows, 2);
}

template <typename T>
class Typed {
 protected:
  Typed() = default;
  T zero{};
};

VESK_TEST_TYPES_F(Typed, starts_at_zero, T, vesk::types<int, long>) {
  vesk::check_eq(this->zero, T{});
}
#elif VESK_CASE == 1
class Sealed {
  Sealed() = default;
};

VESK_TEST_F(Sealed, opens) {}  // case 1 fails here
#endif

}  // namespace
