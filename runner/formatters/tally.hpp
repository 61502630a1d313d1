// The running tallies of a run and of a listing, kept by the console driver.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/control/test_ref.hpp"
#include "runner/formatters/durations.hpp"
#include "runner/formatters/report_sink.hpp"
#include "runtime/capture/capture.hpp"
#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// A test and the output it printed.
using TestWithOutput = std::pair<TestRef, runtime::CapturedOutput>;

struct RunTally {
  std::unique_ptr<ReportSink> log_sink;  ///< The result log, when a log file is set.
  std::uint64_t total = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t ignored = 0;
  std::uint64_t filtered_out = 0;
  /// Passed after failing (--retries): neither passed nor failed.
  std::uint64_t flaky = 0;
  std::uint64_t measured = 0;
  std::optional<RunDuration> exec_time;
  std::vector<TestWithOutput> failures;
  std::vector<TestWithOutput> successes;
  std::vector<TestWithOutput> ignores;
  std::vector<TestWithOutput> time_failures;
  /// Flaky tests, with the output of every attempt.
  std::vector<TestWithOutput> flaky_tests;
  bool show_output = false;
  /// Failing tests are run again (--retries): the summaries count the flaky ones.
  bool retries = false;
  /// Times are reported (--report-time): a duration is measured also for a JUnit document alone,
  /// and only then do the other reports and the log show it.
  bool show_times = false;
};

struct ListingTally {
  std::unique_ptr<ReportSink> log_sink;
  std::uint64_t tests = 0;
  std::uint64_t benchmarks = 0;
  std::uint64_t ignored = 0;
};

}  // namespace vesk::runner
