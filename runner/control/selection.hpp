// Which registered entries a run uses, and how many of them may run at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runner/cli/environment.hpp"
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

/// test_threads, else the thread-count variable (a malformed value stops the runner), else the
/// processors this process may run on, else 1.
[[nodiscard]] std::uint64_t effective_thread_count(const RunOptions& options, const EnvLookup& env);

}  // namespace vesk::runner
