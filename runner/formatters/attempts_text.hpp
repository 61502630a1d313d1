// The attempts of a test run again after failing (--retries), as the text reports show them.
#pragma once

#include <string>

#include "runner/control/outcome.hpp"
#include "runtime/capture/capture.hpp"

namespace vesk::runner {

/// "passed", "failed", "failed (time limit exceeded)"...: how one attempt ended, in a heading.
[[nodiscard]] std::string_view attempt_result_word(const TestOutcome& outcome) noexcept;

/// The output of every attempt of a result that ran more than once, each after the line
/// "---- attempt K of N: RESULT ----": the failed attempts' outputs with their "note: MESSAGE"
/// lines, then `output`, the last attempt's (whose note the caller adds, as for any test). For a
/// test run once: `output` itself.
[[nodiscard]] runtime::CapturedOutput attempts_output(const TestOutcome& outcome,
                                                      const runtime::CapturedOutput& output);

}  // namespace vesk::runner
