// GitHub workflow commands that annotate each failure's line on a pull request's diff.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/formatters/crash_text.hpp"
#include "runner/formatters/report_formatter.hpp"

namespace vesk::runner {

/// Writes `text` as a command's message: "%", carriage return and line feed as "%25", "%0D" and
/// "%0A", so the whole text stays on the command's line. With `property`, also ":" and "," as
/// "%3A" and "%2C", which would end a property's value. Allocates nothing.
template <typename Out>
void put_command_text(Out& out, std::string_view text, bool property) {
  std::size_t run_start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string_view escape;
    switch (text[at]) {
      case '%':
        escape = "%25";
        break;
      case '\r':
        escape = "%0D";
        break;
      case '\n':
        escape = "%0A";
        break;
      case ':':
        escape = property ? "%3A" : "";
        break;
      case ',':
        escape = property ? "%2C" : "";
        break;
      default:
        break;
    }
    if (escape.empty()) continue;
    out.append(text.substr(run_start, at - run_start));
    out.append(escape);
    run_start = at + 1;
  }
  out.append(text.substr(run_start));
}

/// "::error file=FILE,line=LINE,title=TITLE::MESSAGE" and its line end, each part escaped.
[[nodiscard]] std::string github_error_command(std::string_view file, std::uint64_t line,
                                               std::string_view title, std::string_view message);

/// Forwards every operation to `report`, and writes one error command per failed test (the
/// check's file and line, the test's name as the title, the failure's text as the message) to
/// `fd`, each line in one write. A failed write of a command never fails the run: the annotations
/// are an aid, the report is the record. The crash path writes the running tests' commands too.
class GithubAnnotations final : public ReportFormatter {
 public:
  GithubAnnotations(std::unique_ptr<ReportFormatter> report, int fd);

  Status begin_run(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  Status test_starting(const TestDescriptor& desc) override;
  Status test_running_long(const TestDescriptor& desc) override;
  Status test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                       std::optional<TestDuration> duration,
                       const runtime::CapturedOutput& captured_output,
                       const RunTally& tally) override;
  IoResult<bool> end_run(const RunTally& tally) override;
  void write_crash_report(const CrashReport& report, const RunTally& tally) noexcept override;

 private:
  std::unique_ptr<ReportFormatter> report_;
  int fd_;
};

}  // namespace vesk::runner
