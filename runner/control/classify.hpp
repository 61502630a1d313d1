// Turning the way a test body ended into its outcome.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "runner/cli/run_options.hpp"
#include "runner/control/outcome.hpp"
#include "vesk/failure.hpp"

namespace vesk::runner {

/// How a body ended: success, a skip, or a failure with its value (raised, thrown or returned,
/// or the summary of its failed expectations).
struct BodyResult {
  std::optional<FailureValue> failure;     ///< Absent when the body succeeded or skipped.
  std::optional<std::string> skip_reason;  ///< Present when the body called vesk::skip.
  bool by_expectations = false;            ///< The failure is the summary of failed expectations.
  /// By expectations: the summary's counts and places alone, for the human reports.
  std::optional<std::string> closing_line;
  std::vector<SectionRun> sections;  ///< The runs of a body with sections.

  static BodyResult failed(FailureValue value) {
    BodyResult result;
    result.failure = std::move(value);
    return result;
  }
  static BodyResult skipped(std::string reason) {
    BodyResult result;
    result.skip_reason = std::move(reason);
    return result;
  }
};

[[nodiscard]] TestOutcome classify_outcome(const TestDescriptor& desc, const BodyResult& result,
                                           const std::optional<TimeOptions>& time_options,
                                           std::optional<std::chrono::nanoseconds> duration);

/// A text in double quotes with escapes for quote, backslash, tab, CR, LF, NUL and \u{..} for
/// other non-printable characters.
[[nodiscard]] std::string quoted_text(std::string_view text);

}  // namespace vesk::runner
