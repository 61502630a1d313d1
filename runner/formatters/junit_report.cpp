// The JUnit XML report.
#include "runner/formatters/junit_report.hpp"

#include <utility>

#include "runner/formatters/decimal.hpp"
#include "runner/formatters/failure_facts.hpp"
#include "runner/formatters/text.hpp"
#include "runner/formatters/xml_text.hpp"

namespace vesk::runner {
namespace {

constexpr std::string_view blanks = " \t\n\v\f\r";

std::string_view trimmed(std::string_view text) noexcept {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

/// split_class_name without allocating: views into the descriptor's name or fixed words.
std::pair<std::string_view, std::string_view> split_class_name_views(
    const TestDescriptor& desc, std::string_view root_word) noexcept {
  const std::string_view name = desc.name;
  switch (desc.test_kind) {
    case TestKind::Unit: {
      const std::size_t last = name.rfind("::");
      if (last == std::string_view::npos) return {root_word, name};
      return {name.substr(0, last), name.substr(last + 2)};
    }
    case TestKind::Integration:
      return {"integration", name};
    case TestKind::Documentation: {
      const std::size_t dash = name.find(" - ");
      if (dash == std::string_view::npos) return {"documentation", trimmed(name)};
      return {trimmed(name.substr(0, dash)), trimmed(name.substr(dash + 3))};
    }
    case TestKind::Unknown:
      break;
  }
  return {"unknown", name};
}

/// "<testsuites><testsuite ... >" with the counts given.
template <typename Out, typename Count>
void append_opening(Out& out, Count&& count, std::uint64_t failures, const RunTally& tally) {
  out.append(
      "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
      "failures=\"");
  count(failures);
  out.append("\" tests=\"");
  count(tally.total);
  out.append("\" skipped=\"");
  count(tally.ignored);
  out.append("\" >");
}

constexpr std::string_view closing = "</testsuite></testsuites>\n";

// The rendered cases are kept in pieces of about this size: a run's cases grow without
// copying what is already rendered, and with little room unused.
constexpr std::size_t case_chunk_size = 64 * 1024;

/// Times as shortest round-trip digits; "0" for a non-finite figure, which no CI server parses.
std::string time_text(double value) {
  return shortest_decimal(value).value_or("0");
}

/// One element, its attributes escaped in one place: "<name a=\"v\" ...".
class XmlElement {
 public:
  XmlElement(std::string& out, std::string_view name) : out_(out) {
    out_ += '<';
    out_ += name;
  }
  XmlElement& attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    out_ += xml_attribute_value(value);
    out_ += '"';
    return *this;
  }

 private:
  std::string& out_;
};

/// Appends to the rendered pieces: text to the last piece, an output after it.
class CaseWriter {
 public:
  explicit CaseWriter(std::vector<JunitReport::RenderedPiece>& pieces) : pieces_(pieces) {}

  /// The text to append to; a new piece after an output or a full piece.
  std::string& text() {
    if (pieces_.empty() || pieces_.back().text.size() >= case_chunk_size) {
      pieces_.emplace_back().text.reserve(case_chunk_size);
    } else if (pieces_.back().output) {
      pieces_.emplace_back();  // Sized by what follows: many outputs leave many short pieces.
    }
    return pieces_.back().text;
  }
  /// `output`'s system-out element comes next.
  void output(const runtime::CapturedOutput& output) {
    text();
    pieces_.back().output = output;  // Shares the completion's chunks.
  }

 private:
  std::vector<JunitReport::RenderedPiece>& pieces_;
};

/// The system-out element of `output`, encoded chunk by chunk straight into `out`: no copy of
/// the output on the way. Allocates nothing itself, so the crash path writes it too.
template <typename Out>
void put_system_out(Out& out, const runtime::CapturedOutput& output) {
  out.append("<system-out>");
  CdataWriter<Out> cdata(out);
  struct Decoded {
    CdataWriter<Out>& cdata;
    void append(std::string_view characters) { cdata.put_decoded(characters); }
  } decoded{cdata};
  put_decoded(decoded, output);
  cdata.finish();
  out.append("</system-out>");
}

/// A test with sections: a line per run after its output, as the pretty report writes a test's
/// ("section A / B ... FAILED"). The schema gives test cases no properties.
runtime::CapturedOutput with_section_lines(const JunitReport::FinishedTest& test, bool output) {
  runtime::CapturedOutput shown = output ? test.captured_output : runtime::CapturedOutput();
  for (const SectionRun& run : test.outcome.sections) {
    shown += "section ";
    for (std::size_t i = 0; i < run.path.size(); ++i) {
      if (i != 0) shown += " / ";
      shown += run.path[i];
    }
    shown += run.kind == SectionRun::Kind::Passed   ? " ... ok"
             : run.kind == SectionRun::Kind::Failed ? " ... FAILED"
                                                    : " ... ignored";
    if (run.skip_reason) {
      shown += ", ";
      shown += *run.skip_reason;
    }
    shown += "\n";
  }
  return shown;
}

/// A test case's opening tag, without its closing ">" or "/>".
XmlElement open_case(std::string& out, const JunitReport::FinishedTest& test,
                     const JunitNames& names) {
  XmlElement element(out, "testcase");
  element.attribute("classname", names.class_name)
      .attribute("name", names.test_name)
      .attribute("time", time_text(test.duration.seconds()));
  return element;
}

// For a CI server: the failure's first line as its message and its whole text as its content.
// No file or line attributes: the CI server's schema has none on a test case and refuses them;
// the message names the place.
void append_ci_failure(std::string& out, const JunitReport::FinishedTest& test,
                       const JunitNames& names) {
  using Kind = TestOutcome::Kind;
  const FailureFacts facts =
      failure_facts(test.desc, test.outcome, test.captured_output.to_string());
  XmlElement testcase(out, "testcase");
  testcase.attribute("classname", names.class_name)
      .attribute("name", names.test_name)
      .attribute("time", time_text(test.duration.seconds()));
  out += '>';
  XmlElement(out, "failure")
      .attribute("message", facts.first_line)
      .attribute("type", test.outcome.kind == Kind::TimedOut ? "timeout" : "assert");
  out += '>';
  out += xml_attribute_value(facts.text);  // Escaped as a value is, the document stays one line.
  out += "</failure>";
}

// The failed attempts before the last one (--retries), in the elements the CI servers' report
// plugins read: flakyFailure in a test that then passed, rerunFailure in one that never did.
void append_earlier_attempts(std::string& out, const JunitReport::FinishedTest& test) {
  using Kind = TestOutcome::Kind;
  if (!test.outcome.earlier_attempts) return;
  const std::string_view element =
      test.outcome.kind == Kind::Flaky ? "flakyFailure" : "rerunFailure";
  for (const FailedAttempt& attempt : *test.outcome.earlier_attempts) {
    const std::string output = attempt.captured_output.to_string();
    const FailureFacts facts = failure_facts(test.desc, attempt.outcome, output);
    XmlElement(out, element)
        .attribute("message", facts.first_line)
        .attribute("type", attempt.outcome.kind == Kind::TimedOut ? "timeout" : "assert");
    out += "><stackTrace>";
    out += xml_attribute_value(facts.text);
    out += "</stackTrace>";
    if (!attempt.captured_output.empty()) put_system_out(out, attempt.captured_output);
    out += "</";
    out += element;
    out += '>';
  }
}

void append_failed_case(CaseWriter& cases, const JunitReport::FinishedTest& test,
                        const JunitNames& names, bool ci_details) {
  using Kind = TestOutcome::Kind;
  std::string& out = cases.text();
  if (ci_details) {
    append_ci_failure(out, test, names);
  } else {
    open_case(out, test, names);
    out += '>';
    XmlElement failure(out, "failure");
    if (test.outcome.kind == Kind::FailedWithMessage) {
      failure.attribute("message", test.outcome.message);
    }
    failure.attribute("type", test.outcome.kind == Kind::TimedOut ? "timeout" : "assert");
    out += "/>";
  }
  append_earlier_attempts(cases.text(), test);
  const runtime::CapturedOutput shown =
      with_section_lines(test, test.outcome.kind != Kind::TimedOut);
  if (!shown.empty()) cases.output(shown);
  cases.text() += "</testcase>";
}

// For a CI server, an ignored test is a skipped test case rather than a count alone.
void append_skipped_case(CaseWriter& cases, const JunitReport::FinishedTest& test,
                         const JunitNames& names) {
  std::string& out = cases.text();
  open_case(out, test, names);
  out += '>';
  XmlElement skipped(out, "skipped");
  if (const std::optional<std::string>& reason = ignore_reason(test.desc, test.outcome)) {
    skipped.attribute("message", *reason);
  }
  out += "/>";
  if (!test.outcome.sections.empty()) cases.output(with_section_lines(test, false));
  cases.text() += "</testcase>";
}

void append_test_case(CaseWriter& cases, const JunitReport::FinishedTest& test, bool show_output,
                      std::string_view root_word, bool ci_details) {
  using Kind = TestOutcome::Kind;
  const JunitNames names = split_class_name(test.desc, root_word);
  switch (test.outcome.kind) {
    case Kind::Ignored:
      if (ci_details) append_skipped_case(cases, test, names);
      return;
    case Kind::Failed:
    case Kind::FailedWithMessage:
    case Kind::TimedOut:
      append_failed_case(cases, test, names, ci_details);
      return;
    case Kind::Benchmarked: {
      std::string& out = cases.text();
      XmlElement benchmark(out, "testcase");
      benchmark.attribute("classname", "benchmark::" + names.class_name)
          .attribute("name", names.test_name)
          .attribute("time", time_text(test.outcome.samples.ns_iter_summ.sum));
      out += " />";
      return;
    }
    case Kind::Flaky: {
      std::string& out = cases.text();
      open_case(out, test, names);
      out += '>';
      append_earlier_attempts(out, test);
      if (!test.captured_output.empty() && show_output) cases.output(test.captured_output);
      cases.text() += "</testcase>";
      return;
    }
    case Kind::Passed: {
      std::string& out = cases.text();
      open_case(out, test, names);
      const runtime::CapturedOutput shown = with_section_lines(test, show_output);
      if (shown.empty()) {
        out += "/>";
        return;
      }
      out += '>';
      cases.output(shown);
      cases.text() += "</testcase>";
      return;
    }
  }
}

}  // namespace

JunitNames split_class_name(const TestDescriptor& desc, std::string_view root_word) {
  const auto [class_name, test_name] = split_class_name_views(desc, root_word);
  return {std::string(class_name), std::string(test_name)};
}

JunitReport::JunitReport(std::unique_ptr<ReportSink> sink, const ReportSettings& settings)
    : sink_(std::move(sink)),
      root_word_(settings.junit_root_word),
      ci_details_(settings.ci_details) {}

Status JunitReport::begin_run(std::uint64_t /*test_count*/,
                              std::optional<std::uint64_t> /*shuffle_seed*/) {
  return sink_->put_plain("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

Status JunitReport::test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                                  std::optional<TestDuration> duration,
                                  const runtime::CapturedOutput& captured_output,
                                  const RunTally& tally) {
  // Rendered now, so the end of the document is all that is left for end_run or a crash.
  CaseWriter cases(cases_);
  append_test_case(cases, {desc, outcome, duration.value_or(TestDuration{}), captured_output},
                   tally.show_output, root_word_, ci_details_);
  return ok_status();
}

IoResult<bool> JunitReport::end_run(const RunTally& tally) {
  std::string opening;
  append_opening(
      opening, [&](std::uint64_t value) { opening += std::to_string(value); }, tally.failed, tally);
  // The rendered cases go out as they are, never joined into a second copy of the document.
  VESK_TRY(sink_->put_plain(opening));
  for (const RenderedPiece& piece : cases_) {
    if (!piece.text.empty()) VESK_TRY(sink_->put_plain(piece.text));
    if (!piece.output) continue;
    SinkWriter writer(*sink_);
    put_system_out(writer, *piece.output);
    VESK_TRY(writer.finish());
  }
  VESK_TRY(sink_->put_plain("<system-out/><system-err/>" + std::string(closing)));
  return tally.failed == 0;
}

void JunitReport::write_crash_report(const CrashReport& report, const RunTally& tally) noexcept {
  RawWriter out(sink_->raw_target().fd);
  append_opening(
      out, [&](std::uint64_t value) { out.append_decimal(value); },
      tally.failed + report.running.size(), tally);
  for (const RenderedPiece& piece : cases_) {
    out.append(piece.text);
    if (piece.output) put_system_out(out, *piece.output);
  }
  struct AttributeText {
    RawWriter& out;
    void append(std::string_view text) noexcept { put_xml_attribute(out, text); }
  } attribute{out};
  for (const CrashedTest& test : report.running) {
    const auto [class_name, test_name] = split_class_name_views(test.desc.registered(), root_word_);
    out.append("<testcase classname=\"");
    attribute.append(class_name);
    out.append("\" name=\"");
    attribute.append(test_name);
    out.append("\" time=\"0\"");
    out.append("><failure message=\"");
    const auto [first, second] = report.reason(test);
    attribute.append(first);
    attribute.append(second);
    out.append("\" type=\"");
    out.append(test.cause ? report.cause_type : "crash");
    if (ci_details_) {
      out.append("\">");
      attribute.append(first);
      attribute.append(second);
      out.append("</failure><system-out>");
    } else {
      out.append("\"/><system-out>");
    }
    // The output and its reason line as one text, so the sections split as to_cdata splits them.
    CdataWriter<RawWriter> cdata(out);
    cdata.feed(test.output);
    report.put_reason(cdata, test);
    cdata.finish();
    out.append("</system-out></testcase>");
  }
  if (report.not_run == 0) {
    out.append("<system-out/><system-err/>");
  } else {
    out.append("<system-out/><system-err>");
    out.append_decimal(report.not_run);
    out.append(report.not_run == 1 ? " test not run" : " tests not run");
    out.append("</system-err>");
  }
  out.append(closing);
}

}  // namespace vesk::runner
