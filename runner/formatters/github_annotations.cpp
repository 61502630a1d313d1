// GitHub workflow commands for failures.
#include "runner/formatters/github_annotations.hpp"

#include <utility>

#include "runner/formatters/failure_facts.hpp"
#include "runtime/capture/capture.hpp"

namespace vesk::runner {
namespace {

/// The command's parts as text already decoded with replacement, so no byte of an invalid
/// sequence reaches the workflow's log.
template <typename Out>
void put_command(Out& out, std::string_view file, std::uint64_t line, std::string_view title,
                 std::string_view message, std::string_view more,
                 void (*put_number)(Out&, std::uint64_t)) {
  // Sits between put_lossy_utf8 and `out`, so text is escaped after it is decoded. It holds a
  // reference and buffers nothing, which lets the crash path use it too.
  struct Decoded {
    Out& out;
    bool property;
    void append(std::string_view text) { put_command_text(out, text, property); }
  };
  Decoded property{out, true};
  Decoded data{out, false};
  // The fixed parts bypass the escaping, because their colons and commas are the command's syntax.
  // A file "a:b" comes out as "a%3Ab", but the same text in the message keeps its colon.
  out.append("::error file=");
  put_lossy_utf8(property, file);
  out.append(",line=");
  put_number(out, line);
  out.append(",title=");
  put_lossy_utf8(property, title);
  out.append("::");
  put_lossy_utf8(data, message);
  // Follows `message` with nothing in between, so a caller with two pieces needs no joined string.
  put_lossy_utf8(data, more);
  out.append("\n");
}

void put_number_text(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}

// Counterpart of put_number_text for the crash path, which must not build a std::string.
void put_raw_number(RawWriter& out, std::uint64_t value) {
  out.append_decimal(value);
}

}  // namespace

std::string github_error_command(std::string_view file, std::uint64_t line, std::string_view title,
                                 std::string_view message) {
  std::string out;
  put_command(out, file, line, title, message, {}, &put_number_text);
  return out;
}

// Takes ownership of `report`, which must not be null since each operation calls it without a
// check. `fd` is only stored; this class never closes it.
GithubAnnotations::GithubAnnotations(std::unique_ptr<ReportFormatter> report, int fd)
    : report_(std::move(report)), fd_(fd) {}

Status GithubAnnotations::begin_run(std::uint64_t test_count,
                                    std::optional<std::uint64_t> shuffle_seed) {
  return report_->begin_run(test_count, shuffle_seed);
}

Status GithubAnnotations::test_starting(const TestDescriptor& desc) {
  return report_->test_starting(desc);
}

Status GithubAnnotations::test_running_long(const TestDescriptor& desc) {
  return report_->test_running_long(desc);
}

// The wrapped report gets the result first, then a failure adds its command.
Status GithubAnnotations::test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                                        std::optional<TestDuration> duration,
                                        const runtime::CapturedOutput& captured_output,
                                        const RunTally& tally) {
  VESK_TRY(report_->test_finished(desc, outcome, duration, captured_output, tally));
  if (!outcome.is_failure()) return ok_status();
  // FailureFacts owns its strings, so it doesn't depend on the temporary made from the captured
  // output.
  const FailureFacts facts = failure_facts(desc, outcome, captured_output.to_string());
  // Locked as the standard streams are: the line never mixes with a stray thread's output.
  static_cast<void>(runtime::detail::write_locked(
      fd_, github_error_command(facts.file, facts.line, desc.name, facts.text)));
  return ok_status();
}

IoResult<bool> GithubAnnotations::end_run(const RunTally& tally) {
  return report_->end_run(tally);
}

// The report is written before the commands. Each running test is placed at its registered source
// path and start line; failure_facts is not used here, as it fills std::strings.
void GithubAnnotations::write_crash_report(const CrashReport& report,
                                           const RunTally& tally) noexcept {
  report_->write_crash_report(report, tally);
  for (const CrashedTest& test : report.running) {
    RawWriter out(fd_);  // A line per writer: one write each, as on the normal path.
    // The reason comes as two pieces, which become `message` and `more`.
    const auto [first, second] = report.reason(test);
    const TestDescriptor& desc = test.desc.registered();
    put_command(out, desc.source_path, desc.start_line, desc.name, first, second, &put_raw_number);
  }
}

}  // namespace vesk::runner
