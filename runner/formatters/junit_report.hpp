// The JUnit XML report: one document, written when the run ends.
//
// The document is a single line. Class names, test names and failure texts are attribute values
// escaped with xml_attribute_value ("&amp;", "&lt;", "&gt;", "&quot;", and "&#xA;", "&#xD;",
// "&#x9;" for line feed, carriage return and tab), so a "panic did not contain expected string"
// text with its quotes and line breaks keeps the document well formed and reads back unchanged.
// Captured output goes into CDATA sections (to_cdata). Characters that XML 1.0 forbids even
// there, such as the ESC of a coloured line a test printed, are written as "\u{1b}" and the like
// in both places (see xml_text.hpp).
//
// With ci_details (executables that allow unstable options) the document also carries what CI
// servers show: a failure's first line as its message and its whole text as the element's
// content (escaped as an attribute value is, so the document stays on one line), each ignored
// test as a case with a skipped element, every test's measured time, and `file` and `line`
// attributes on each case (the failed check's place for a failed test).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/formatters/report_formatter.hpp"
#include "runner/formatters/report_settings.hpp"
#include "runner/formatters/report_sink.hpp"

namespace vesk::runner {

/// The class name and test name a test is reported under.
struct JunitNames {
  std::string class_name;
  std::string test_name;
  friend bool operator==(const JunitNames&, const JunitNames&) = default;
};

/// Unit: before / after the last "::" (`root_word` when there is none); Integration:
/// "integration" / name; Documentation: before / after the first " - ", trimmed ("documentation"
/// / the trimmed name when there is none); Unknown: "unknown" / name.
[[nodiscard]] JunitNames split_class_name(const TestDescriptor& desc, std::string_view root_word);

/// Writes the XML declaration when the run begins, renders each finished test's element as it
/// finishes (but for its output, kept as it was captured), and writes the rest of the document,
/// the outputs encoded chunk by chunk, in end_run (or, when the process ends during
/// the run, in write_crash_report). Never writes colour; lists nothing itself.
class JunitReport final : public ReportFormatter {
 public:
  /// Writes the document to `sink`; reads junit_root_word and ci_details.
  JunitReport(std::unique_ptr<ReportSink> sink, const ReportSettings& settings);

  Status begin_run(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  Status test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                       std::optional<TestDuration> duration,
                       const runtime::CapturedOutput& captured_output,
                       const RunTally& tally) override;
  IoResult<bool> end_run(const RunTally& tally) override;
  void write_crash_report(const CrashReport& report, const RunTally& tally) noexcept override;

  /// A finished test, as its element is rendered from (during test_finished only).
  struct FinishedTest {
    const TestDescriptor& desc;
    const TestOutcome& outcome;
    TestDuration duration;                           ///< Zero when the test has none.
    const runtime::CapturedOutput& captured_output;  ///< The completion's chunks.
  };

  /// Rendered text, then (when set) an output's system-out element. The output is kept as the
  /// completion's chunks and encoded only as it is written, so the document never holds a
  /// second copy of it.
  struct RenderedPiece {
    std::string text;
    std::optional<runtime::CapturedOutput> output;
  };

 private:
  std::unique_ptr<ReportSink> sink_;
  std::string root_word_;
  bool ci_details_;
  std::vector<RenderedPiece> cases_;  ///< The finished tests' testcase elements.
};

}  // namespace vesk::runner
