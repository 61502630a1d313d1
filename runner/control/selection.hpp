// Which registered entries a run uses.
#pragma once

#include <span>
#include <vector>

#include "runner/cli/run_options.hpp"
#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// An entry that selection keeps: the registered entry itself and its ignore flag after selection.
struct SelectedTest {
  const RegisteredTest* test = nullptr;
  bool ignore = false;
};

/// The entries that selection keeps, in registration order, referring to them without copies.
[[nodiscard]] std::vector<SelectedTest> select_test_refs(
    const RunOptions& options, std::span<const RegisteredTest* const> tests);

}  // namespace vesk::runner
