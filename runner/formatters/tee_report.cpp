// Feeding one run's events to two formatters.
#include "runner/formatters/tee_report.hpp"

#include <utility>

namespace vesk::runner {

// Each event of the run goes to the copy first and then to the main formatter, whose status is
// what the caller gets back. A failure of the copy is parked in copy_error_ by to_copy, so the run
// carries on and only end_run hands that error out. The crash path does not use to_copy and serves
// the main formatter first. main_ is dereferenced without a check and so must not be null, while
// copy_ may be.
TeeReport::TeeReport(std::unique_ptr<ReportFormatter> main, std::unique_ptr<ReportFormatter> copy,
                     std::string copy_name, std::optional<IoError> copy_error)
    : main_(std::move(main)),
      copy_(std::move(copy)),
      copy_name_(std::move(copy_name)),
      copy_error_(std::move(copy_error)) {}

template <typename Call>
void TeeReport::to_copy(Call&& call) {
  if (copy_error_ || !copy_) return;
  // Reached only while copy_error_ is empty, so a later failure can never replace the first one.
  if (const Status status = call(*copy_); !status.ok()) copy_error_ = status.error();
}

Status TeeReport::begin_run(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  to_copy([&](ReportFormatter& copy) { return copy.begin_run(test_count, shuffle_seed); });
  return main_->begin_run(test_count, shuffle_seed);
}

Status TeeReport::test_starting(const TestDescriptor& desc) {
  to_copy([&](ReportFormatter& copy) { return copy.test_starting(desc); });
  return main_->test_starting(desc);
}

Status TeeReport::test_running_long(const TestDescriptor& desc) {
  to_copy([&](ReportFormatter& copy) { return copy.test_running_long(desc); });
  return main_->test_running_long(desc);
}

Status TeeReport::test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                                std::optional<TestDuration> duration,
                                const runtime::CapturedOutput& captured_output,
                                const RunTally& tally) {
  to_copy([&](ReportFormatter& copy) {
    return copy.test_finished(desc, outcome, duration, captured_output, tally);
  });
  return main_->test_finished(desc, outcome, duration, captured_output, tally);
}

IoResult<bool> TeeReport::end_run(const RunTally& tally) {
  // The copy's verdict is dropped and only its error counts. The return type is spelled out so
  // that an error and ok_status() both convert to Status.
  to_copy([&](ReportFormatter& copy) -> Status {
    const IoResult<bool> ended = copy.end_run(tally);
    if (!ended.ok()) return ended.error();
    return ok_status();
  });
  const IoResult<bool> result = main_->end_run(tally);
  // An error of the main report wins over the copy's. If main succeeds, a copy named "out.xml"
  // that stopped with "disk full" turns even a true verdict into the error "out.xml: disk full".
  if (!result.ok() || !copy_error_) return result;
  return IoError{copy_name_ + ": " + copy_error_->description};
}

void TeeReport::write_crash_report(const CrashReport& report, const RunTally& tally) noexcept {
  main_->write_crash_report(report, tally);
  if (copy_ && !copy_error_) copy_->write_crash_report(report, tally);
}

}  // namespace vesk::runner
