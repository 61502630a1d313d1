// An empty name would name the namespace alone.
#include <vesk/test.hpp>

VESK_TEST_NAMED("") {}
