// A family of types needs its types as vesk::types<...>.
#include <vesk/test.hpp>

VESK_TEST_TYPES(sizes, T, 42) {}
