// What CI servers show of a failed test: where it failed, its first line and its whole text,
// read from the failure report the test's output ends with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runner/control/outcome.hpp"
#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// A failed test as a CI server's annotation or test report shows it.
struct FailureFacts {
  std::string file;        ///< The failed check's file; else the test's own source file.
  std::uint64_t line = 0;  ///< The failed check's line; else the test's first line.
  std::string first_line;  ///< The failure's message line (never empty).
  std::string text;        ///< The whole failure, from its report's heading on.
  friend bool operator==(const FailureFacts&, const FailureFacts&) = default;
};

/// The facts of a failed `outcome` of `desc` whose output is `output`. The first report in the
/// output ("thread 'NAME' (TID) panicked at FILE:LINE:COL:" and the message after it) gives the
/// location and first line; without one, the test's own location and the outcome's text do.
[[nodiscard]] FailureFacts failure_facts(const TestDescriptor& desc, const TestOutcome& outcome,
                                         std::string_view output);

}  // namespace vesk::runner
