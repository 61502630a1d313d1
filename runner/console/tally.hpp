// Keeping the run's tally and writing the result log, one completion at a time.
#pragma once

#include "runner/control/outcome.hpp"
#include "runner/formatters/tally.hpp"
#include "runner/io_result.hpp"

namespace vesk::runner {

/// Adds a completion to the tally (FailedWithMessage appends "note: " + text to the output).
void tally_completion(RunTally& tally, const TestCompletion& completion);

/// Appends the completion's line to the log, when there is one.
[[nodiscard]] Status log_completion(RunTally& tally, const TestCompletion& completion);

}  // namespace vesk::runner
