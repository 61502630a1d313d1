// The default human-readable report.
#include "runner/formatters/pretty_report.hpp"

#include <utility>

#include "runner/formatters/human_report.hpp"
#include "runner/formatters/text.hpp"

namespace vesk::runner {
namespace {

/// "1 test", "0 benchmarks", "2 tests".
std::string count_noun(std::uint64_t count, std::string_view word) {
  std::string text = std::to_string(count) + " " + std::string(word);
  if (count != 1) text += "s";
  return text;
}

}  // namespace

// The fields are copied, not referenced: the listing factories pass a ReportSettings that is gone
// once the report is returned.
PrettyReport::PrettyReport(std::unique_ptr<ReportSink> sink, const ReportSettings& settings)
    : sink_(std::move(sink)),
      colored_(settings.colored),
      name_width_(settings.name_width),
      multithreaded_(settings.multithreaded),
      time_options_(settings.time_options),
      long_running_delay_(settings.long_running_delay) {}

Status PrettyReport::list_test(const TestDescriptor& desc, std::string_view kind) {
  return human_report::put_listing_line(*sink_, desc, kind);
}

Status PrettyReport::end_listing(const ListingTally& tally) {
  // The blank line sets the counts apart from the names; with nothing listed the count line stands
  // alone. Two tests and one benchmark end as a blank line, then "2 tests, 1 benchmark".
  if (tally.tests + tally.benchmarks != 0) VESK_TRY(sink_->put_plain("\n"));
  return sink_->put_plain(count_noun(tally.tests, "test") + ", " +
                          count_noun(tally.benchmarks, "benchmark") + "\n");
}

Status PrettyReport::begin_run(std::uint64_t test_count,
                               std::optional<std::uint64_t> shuffle_seed) {
  return human_report::put_run_start(*sink_, test_count, shuffle_seed);
}

Status PrettyReport::test_starting(const TestDescriptor& desc) {
  // With several threads the name waits for the result, so lines of different tests never mix.
  if (multithreaded_) return ok_status();
  // No group is open here, so the name goes out before the test runs and shows which test is in
  // progress. test_finished and write_crash_report rely on it being out and add only the rest of
  // the line.
  return human_report::put_test_name(*sink_, desc, name_width_);
}

Status PrettyReport::test_running_long(const TestDescriptor& desc) {
  return human_report::put_running_long(*sink_, desc, long_running_delay_);
}

Status PrettyReport::test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                                   std::optional<TestDuration> duration,
                                   const runtime::CapturedOutput& /*captured_output*/,
                                   const RunTally& /*tally*/) {
  // The pieces of the line are gathered and written together. If one fails, the group is still
  // ended, so the sink does not stay in holding mode, and the error of the failed piece is the one
  // returned.
  return put_as_one_piece(*sink_, [&]() -> Status {
    if (multithreaded_) VESK_TRY(human_report::put_test_name(*sink_, desc, name_width_));
    VESK_TRY(put_result(desc, outcome));
    VESK_TRY(put_duration(desc, duration));
    return sink_->put_plain("\n");
  });
}

Status PrettyReport::put_result(const TestDescriptor& desc, const TestOutcome& outcome) {
  using Kind = TestOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Passed:
      return sink_->put_colored("ok", ColorRole::Ok, colored_);
    case Kind::Failed:
    // The message is not part of the line, so both kinds of failure read the same here.
    case Kind::FailedWithMessage:
      return sink_->put_colored("FAILED", ColorRole::Failed, colored_);
    case Kind::Ignored:
      if (const auto& reason = ignore_reason(desc, outcome)) {
        return sink_->put_colored("ignored, " + *reason, ColorRole::Ignored, colored_);
      }
      return sink_->put_colored("ignored", ColorRole::Ignored, colored_);
    case Kind::Benchmarked:
      // Only the word is coloured; the figures after the colon stay plain.
      VESK_TRY(sink_->put_colored("bench", ColorRole::Bench, colored_));
      return sink_->put_plain(": " + benchmark_text(outcome.samples));
    case Kind::TimedOut:
      return sink_->put_colored("FAILED (time limit exceeded)", ColorRole::Failed, colored_);
    case Kind::Flaky:
      return sink_->put_colored("FLAKY", ColorRole::Warn, colored_);
  }
  // Every case above returns, so only a value outside them gets here, and it adds no word to the
  // line.
  return ok_status();
}

Status PrettyReport::put_duration(const TestDescriptor& desc,
                                  std::optional<TestDuration> duration) {
  if (!time_options_ || !duration) return ok_status();
  const std::string text = " <" + duration->to_string() + ">";
  const TimeLimits limits = time_options_->limits_for(desc.test_kind);
  // The higher limit is tested first, because a duration past it is normally past the lower one
  // too. Both bounds are inclusive: with warn at 50 ms and critical at 100 ms, 100 ms is red, 60
  // ms yellow and 20 ms plain. Without colour the limits change nothing.
  if (colored_ && duration->value >= limits.critical) {
    return sink_->put_colored(text, ColorRole::Critical, colored_);
  }
  if (colored_ && duration->value >= limits.warn) {
    return sink_->put_colored(text, ColorRole::Warn, colored_);
  }
  return sink_->put_plain(text);
}

IoResult<bool> PrettyReport::end_run(const RunTally& tally) {
  // A failed write returns its error here, so the caller never gets a verdict for a report that is
  // incomplete.
  VESK_TRY(put_as_one_piece(*sink_, [&] { return put_closing(tally); }));
  return tally.failed == 0;
}

// The summary comes last, after the sections. The two failure lists are tested separately, so a
// run whose failures are all in one of them gets no section for the other.
Status PrettyReport::put_closing(const RunTally& tally) {
  if (tally.show_output) VESK_TRY(human_report::put_section(*sink_, tally.successes, "successes"));
  if (!tally.flaky_tests.empty()) {
    VESK_TRY(human_report::put_section(*sink_, tally.flaky_tests, "flaky"));
  }
  if (tally.failed != 0) {
    if (!tally.failures.empty()) {
      VESK_TRY(human_report::put_section(*sink_, tally.failures, "failures"));
    }
    if (!tally.time_failures.empty()) {
      VESK_TRY(
          human_report::put_section(*sink_, tally.time_failures, "failures (time limit exceeded)"));
    }
  }
  return human_report::put_summary(*sink_, tally, colored_);
}

void PrettyReport::write_crash_report(const CrashReport& report, const RunTally& tally) noexcept {
  // Output goes straight to the descriptor through the raw writer, since the sink's own put calls
  // build strings and may allocate, which a signal handler must not do.
  const ReportSink::RawTarget target = sink_->raw_target();
  RawWriter out(target.fd);
  for (const CrashedTest& test : report.running) {
    // On one thread the name is out already: test_starting wrote it.
    if (multithreaded_) human_report::put_raw_test_name(out, test.desc, name_width_);
    human_report::put_raw_red(out, "FAILED", target, colored_);
    out.append("\n");
  }
  human_report::put_not_run(out, report.not_run);
  if (tally.show_output) {
    human_report::put_crash_section(out, tally.successes, nullptr, "successes");
  }
  if (!tally.flaky_tests.empty()) {
    human_report::put_crash_section(out, tally.flaky_tests, nullptr, "flaky");
  }
  // Unlike the other lists, this one is written even when it is empty in the tally, and it is
  // given the crash report: the tests that were still running count as failed too.
  human_report::put_crash_section(out, tally.failures, &report, "failures");
  if (!tally.time_failures.empty()) {
    human_report::put_crash_section(out, tally.time_failures, nullptr,
                                    "failures (time limit exceeded)");
  }
  human_report::put_crash_summary(out, tally, report, target, colored_);
}

}  // namespace vesk::runner
