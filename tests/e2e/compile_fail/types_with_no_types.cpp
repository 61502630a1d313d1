// A family of no types would make no tests.
#include <vesk/test.hpp>

VESK_TEST_TYPES(sizes, T, vesk::types<>) {}
