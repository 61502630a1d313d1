// A number is no attribute.
#include <vesk/test.hpp>

VESK_TEST(counts, 42) {}
