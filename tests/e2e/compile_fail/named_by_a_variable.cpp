// A name as text is a string literal, known when the program is compiled.
#include <vesk/test.hpp>

const char* const name = "reads a file";

VESK_TEST_NAMED(name) {}
