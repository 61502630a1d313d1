// Pieces shared by the pretty and terse formats: names, sections, the summary and the listing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/formatters/crash_text.hpp"
#include "runner/formatters/report_sink.hpp"
#include "runner/formatters/tally.hpp"
#include "runner/io_result.hpp"
#include "vesk/descriptor.hpp"

namespace vesk::runner::human_report {

/// The name, with a RightPadded name padded with spaces to `name_width`.
[[nodiscard]] std::string display_name(const TestDescriptor& desc, std::uint64_t name_width);

/// "should panic", "compile fail", "compile" or nothing; nothing for an ignored test.
[[nodiscard]] std::optional<std::string_view> mode_text(const TestDescriptor& desc);

/// "test NAME ... " or "test NAME - MODE ... ", as one plain piece.
[[nodiscard]] Status put_test_name(ReportSink& sink, const TestDescriptor& desc,
                                   std::uint64_t name_width);

/// "\nrunning N test(s)[ (shuffle seed: S)]\n".
[[nodiscard]] Status put_run_start(ReportSink& sink, std::uint64_t test_count,
                                   std::optional<std::uint64_t> shuffle_seed);

/// The warning about a test that has run for over `delay` ("... for over 60 seconds").
[[nodiscard]] Status put_running_long(ReportSink& sink, const TestDescriptor& desc,
                                      std::chrono::nanoseconds delay);

/// A titled section: output blocks of entries that printed, then every name in byte order.
/// Written in pieces of at most 64 KiB, the output decoded straight from its chunks.
[[nodiscard]] Status put_section(ReportSink& sink, const std::vector<TestWithOutput>& entries,
                                 std::string_view title);

/// "\ntest result: ok|FAILED. counters[; finished in T]\n\n".
[[nodiscard]] Status put_summary(ReportSink& sink, const RunTally& tally, bool colored);

/// "NAME: KIND\n".
[[nodiscard]] Status put_listing_line(ReportSink& sink, const TestDescriptor& desc,
                                      std::string_view kind);

// The crash path's forms of the pieces above: the same bytes, written without allocating.

/// put_test_name's text.
void put_raw_test_name(RawWriter& out, const TestRef& test, std::uint64_t name_width) noexcept;

/// `word`, in red when `colored` and the target can show it.
void put_raw_red(RawWriter& out, std::string_view word, const ReportSink::RawTarget& target,
                 bool colored) noexcept;

/// "\nN test(s) not run\n": the tests that never started; nothing when every one started.
void put_not_run(RawWriter& out, std::uint64_t count) noexcept;

/// put_section over `entries` and then the running tests of `report` (null: none), whose output
/// ends with the reason line.
void put_crash_section(RawWriter& out, const std::vector<TestWithOutput>& entries,
                       const CrashReport* report, std::string_view title) noexcept;

/// The summary line, the running tests counted as failed, the run's time so far.
void put_crash_summary(RawWriter& out, const RunTally& tally, const CrashReport& report,
                       const ReportSink::RawTarget& target, bool colored) noexcept;

}  // namespace vesk::runner::human_report
