// Descriptors for tests that build run events by hand. Events and completions refer to
// descriptors instead of copying them, so these live for the rest of the test program, as
// registered ones do.
#pragma once

#include <deque>
#include <utility>

#include "vesk/descriptor.hpp"

namespace vesk::test_support {

/// `desc`, kept for the rest of the program (from one thread at a time).
inline const vesk::TestDescriptor& kept(vesk::TestDescriptor desc) {
  static auto* const store = new std::deque<vesk::TestDescriptor>;
  return store->emplace_back(std::move(desc));
}

}  // namespace vesk::test_support
