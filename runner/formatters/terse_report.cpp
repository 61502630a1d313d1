// The compact human-readable report.
#include "runner/formatters/terse_report.hpp"

#include <utility>

#include "runner/formatters/human_report.hpp"
#include "runner/formatters/text.hpp"

namespace vesk::runner {
namespace {

/// A line holds at most this many result characters before the progress note closes it.
constexpr std::uint64_t results_per_line = 87;

}  // namespace

TerseReport::TerseReport(std::unique_ptr<ReportSink> sink, const ReportSettings& settings)
    : sink_(std::move(sink)),
      colored_(settings.colored),
      name_width_(settings.name_width),
      multithreaded_(settings.multithreaded),
      long_running_delay_(settings.long_running_delay) {}

Status TerseReport::list_test(const TestDescriptor& desc, std::string_view kind) {
  return human_report::put_listing_line(*sink_, desc, kind);
}

Status TerseReport::begin_run(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  // Kept as the denominator of the progress notes and for the single-test check in put_closing, so
  // this call has to come before any result.
  test_count_ = test_count;
  return human_report::put_run_start(*sink_, test_count, shuffle_seed);
}

Status TerseReport::test_starting(const TestDescriptor& desc) {
  // With several threads, another test's result could land between a name written here and its own
  // result, so put_result writes a benchmark's name itself in that case.
  if (multithreaded_ || desc.name_alignment != NameAlignment::RightPadded) return ok_status();
  return human_report::put_test_name(*sink_, desc, name_width_);
}

Status TerseReport::test_running_long(const TestDescriptor& desc) {
  return human_report::put_running_long(*sink_, desc, long_running_delay_);
}

Status TerseReport::test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                                  std::optional<TestDuration> /*duration*/,
                                  const runtime::CapturedOutput& /*captured_output*/,
                                  const RunTally& /*tally*/) {
  // Stored now because put_closing has only the tally to work from. Each ignored test overwrites
  // the last reason, which does no harm as it is printed only for a run of one test.
  if (outcome.kind == TestOutcome::Kind::Ignored)
    last_ignore_reason_ = ignore_reason(desc, outcome);
  return put_as_one_piece(*sink_, [&] { return put_result(desc, outcome); });
}

Status TerseReport::put_result(const TestDescriptor& desc, const TestOutcome& outcome) {
  using Kind = TestOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Passed:
      return put_result_char(".", ColorRole::Ok);
    case Kind::Ignored:
      return put_result_char("i", ColorRole::Ignored);
    case Kind::Failed:
    case Kind::FailedWithMessage:
    case Kind::TimedOut:
      return put_failure_line(desc);
    case Kind::Flaky:
      return put_result_line(desc, "FLAKY", ColorRole::Warn);
    case Kind::Benchmarked:
      if (multithreaded_) VESK_TRY(human_report::put_test_name(*sink_, desc, name_width_));
      VESK_TRY(sink_->put_colored("bench", ColorRole::Bench, colored_));
      return sink_->put_plain(": " + benchmark_text(outcome.samples) + "\n");
  }
  return ok_status();
}

Status TerseReport::put_failure_line(const TestDescriptor& desc) {
  return put_result_line(desc, "FAILED", ColorRole::Failed);
}

Status TerseReport::put_result_line(const TestDescriptor& desc, std::string_view word,
                                    ColorRole role) {
  if (column_ != 0) VESK_TRY(put_progress());
  ++progress_;
  VESK_TRY(sink_->put_plain(shown_name(desc.name) + " --- "));
  VESK_TRY(sink_->put_colored(word, role, colored_));
  return sink_->put_plain("\n");
}

Status TerseReport::put_result_char(std::string_view character, ColorRole role) {
  VESK_TRY(sink_->put_colored(character, role, colored_));
  ++progress_;
  ++column_;
  // put_progress sets column_ back to 0, so this holds at the 87th character of a row: 87 % 88 is
  // 87. Failure lines also end rows early, so the count in the note need not be a multiple of 87.
  if (column_ % (results_per_line + 1) == results_per_line) return put_progress();
  return ok_status();
}

Status TerseReport::put_progress() {
  column_ = 0;
  return sink_->put_plain(" " + std::to_string(progress_) + "/" + std::to_string(test_count_) +
                          "\n");
}

IoResult<bool> TerseReport::end_run(const RunTally& tally) {
  // A write error is returned in place of the verdict. Ignored tests do not make the verdict
  // false, as only tally.failed is looked at.
  VESK_TRY(put_as_one_piece(*sink_, [&] { return put_closing(tally); }));
  return tally.failed == 0;
}

Status TerseReport::put_closing(const RunTally& tally) {
  if (tally.show_output) VESK_TRY(human_report::put_section(*sink_, tally.successes, "successes"));
  // Time-limit failures count as failed but have no section of their own in this format.
  if (!tally.flaky_tests.empty()) {
    VESK_TRY(human_report::put_section(*sink_, tally.flaky_tests, "flaky"));
  }
  if (tally.failed != 0) VESK_TRY(human_report::put_section(*sink_, tally.failures, "failures"));
  VESK_TRY(human_report::put_summary(*sink_, tally, colored_));
  if (test_count_ == 1 && tally.ignores.size() == 1 && last_ignore_reason_) {
    const TestDescriptor& desc = tally.ignores.front().first.registered();
    VESK_TRY(sink_->put_plain("test: " + shown_name(desc.name) +
                              ", ignore_message: " + *last_ignore_reason_ + "\n\n"));
  }
  return ok_status();
}

void TerseReport::write_crash_report(const CrashReport& report, const RunTally& tally) noexcept {
  const ReportSink::RawTarget target = sink_->raw_target();
  RawWriter out(target.fd);
  for (const CrashedTest& test : report.running) {
    // As put_failure_line.
    if (column_ != 0) {
      column_ = 0;
      out.append(" ");
      out.append_decimal(progress_);
      out.append("/");
      out.append_decimal(test_count_);
      out.append("\n");
    }
    ++progress_;
    put_shown_name(out, test.desc.name());
    out.append(test.desc.repeat_suffix().view());
    out.append(" --- ");
    human_report::put_raw_red(out, "FAILED", target, colored_);
    out.append("\n");
  }
  human_report::put_not_run(out, report.not_run);
  if (tally.show_output) {
    human_report::put_crash_section(out, tally.successes, nullptr, "successes");
  }
  human_report::put_crash_section(out, tally.failures, &report, "failures");
  human_report::put_crash_summary(out, tally, report, target, colored_);
}

}  // namespace vesk::runner
