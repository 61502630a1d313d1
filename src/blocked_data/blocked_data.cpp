// block_coordinates is defined inline in the header so that callers mapping whole blocks get it
// inlined; this unit keeps the header compiling on its own.
#include "blocked_data/blocked_data.hpp"
