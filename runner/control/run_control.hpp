// Carrying out a run: selection, order, one thread per test, outcomes and events.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

#include "runner/cli/run_options.hpp"
#include "runner/control/outcome.hpp"
#include "runner/io_result.hpp"
#include "vesk/run_control_settings.hpp"

namespace vesk::runner {

/// Receives every event of a run on the runner's thread; an error ends the run.
using RunEventSink = std::function<Status(const RunEvent&)>;

/// Runs the selected tests and reports every event to `sink`; returns the first sink error.
/// `processors`: how many the launch lanes are counted for; by default those the process may
/// run on (tests name a count to run with lanes, or without, on any machine).
Status execute_run(const RunOptions& options, std::span<const RegisteredTest* const> tests,
                   const RunEventSink& sink, const RunControlSettings& settings = {},
                   std::optional<std::size_t> processors = std::nullopt);

}  // namespace vesk::runner
