// The name the runner raises its own failures by (a bad environment value, a bad entry).
#pragma once

#include "vesk/failure.hpp"

namespace vesk::runtime {

// A report gives the column of the call, so the runner's calls keep their spelling: the place
// each of its failures reports is part of what an executable prints.
using vesk::raise_failure;

}  // namespace vesk::runtime
