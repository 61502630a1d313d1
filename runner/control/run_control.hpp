// Carrying out a run: selection, order, one thread per test, outcomes and events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "runner/cli/environment.hpp"
#include "runner/cli/run_options.hpp"
#include "runner/control/test_outcome.hpp"
#include "runner/io_result.hpp"

namespace vesk::runner {

/// Receives every event of a run on the runner's thread; an error ends the run.
using RunEventSink = std::function<Status(const RunEvent&)>;

/// Settings of run control that only an embedding executable changes (not a user option).
struct RunControlSettings {
  /// Delay after which a still-running test is warned about (multi-threaded runs only).
  std::chrono::nanoseconds long_running_warning = std::chrono::seconds(60);
  friend bool operator==(const RunControlSettings&, const RunControlSettings&) = default;
};

/// Working copies of the entries that selection keeps, in registration order.
[[nodiscard]] std::vector<RegisteredTest> select_tests(
    const RunOptions& options, std::span<const RegisteredTest* const> tests);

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

/// Permutes `tests` in place by the seeded, name-hashed shuffle.
void shuffle_order(std::uint64_t seed, std::span<RegisteredTest> tests);

/// Runs the selected tests and reports every event to `sink`; returns the first sink error.
Status execute_run(const RunOptions& options, std::span<const RegisteredTest* const> tests,
                   const RunEventSink& sink, const EnvLookup& env,
                   const RunControlSettings& settings = {});

}  // namespace vesk::runner
