// A number is no range of cases.
#include <vesk/test.hpp>

VESK_TEST_EACH(counts, 42, number) {}
