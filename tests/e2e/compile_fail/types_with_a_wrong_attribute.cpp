// Attributes follow the types; a text is none.
#include <vesk/test.hpp>

VESK_TEST_TYPES(sizes, T, vesk::types<int>, "slow") {}
