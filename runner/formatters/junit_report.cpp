// The JUnit XML report.
#include "runner/formatters/junit_report.hpp"

#include <utility>

#include "runner/formatters/decimal.hpp"
#include "runner/formatters/xml_text.hpp"

namespace vesk::runner {
namespace {

constexpr std::string_view blanks = " \t\n\v\f\r";

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

IoError not_implemented() {
  return IoError{"not yet implemented!"};
}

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

void append_system_out(std::string& out, std::string_view output) {
  out += "<system-out>";
  out += to_cdata(output);
  out += "</system-out>";
}

void append_failed_case(std::string& out, const JunitReport::FinishedTest& test,
                        const JunitNames& names) {
  using Kind = TestOutcome::Kind;
  XmlElement(out, "testcase")
      .attribute("classname", names.class_name)
      .attribute("name", names.test_name)
      .attribute("time", time_text(test.duration.seconds()));
  out += '>';
  XmlElement failure(out, "failure");
  if (test.outcome.kind == Kind::FailedWithMessage) {
    failure.attribute("message", test.outcome.message);
  }
  failure.attribute("type", test.outcome.kind == Kind::TimedOut ? "timeout" : "assert");
  out += "/>";
  if (test.outcome.kind != Kind::TimedOut && !test.captured_output.empty()) {
    append_system_out(out, test.captured_output);
  }
  out += "</testcase>";
}

void append_test_case(std::string& out, const JunitReport::FinishedTest& test, bool show_output,
                      std::string_view root_word) {
  using Kind = TestOutcome::Kind;
  const JunitNames names = split_class_name(test.desc, root_word);
  switch (test.outcome.kind) {
    case Kind::Ignored:
      return;
    case Kind::Failed:
    case Kind::FailedWithMessage:
    case Kind::TimedOut:
      append_failed_case(out, test, names);
      return;
    case Kind::Benchmarked:
      XmlElement(out, "testcase")
          .attribute("classname", "benchmark::" + names.class_name)
          .attribute("name", names.test_name)
          .attribute("time", time_text(test.outcome.samples.ns_iter_summ.sum));
      out += " />";
      return;
    case Kind::Passed:
      XmlElement(out, "testcase")
          .attribute("classname", names.class_name)
          .attribute("name", names.test_name)
          .attribute("time", time_text(test.duration.seconds()));
      if (test.captured_output.empty() || !show_output) {
        out += "/>";
        return;
      }
      out += '>';
      append_system_out(out, test.captured_output);
      out += "</testcase>";
      return;
  }
}

}  // namespace

JunitNames split_class_name(const TestDescriptor& desc, std::string_view root_word) {
  const std::string_view name = desc.name;
  switch (desc.test_kind) {
    case TestKind::Unit: {
      const std::size_t last = name.rfind("::");
      if (last == std::string_view::npos) return {std::string(root_word), desc.name};
      return {std::string(name.substr(0, last)), std::string(name.substr(last + 2))};
    }
    case TestKind::Integration:
      return {"integration", desc.name};
    case TestKind::Documentation: {
      const std::size_t dash = name.find(" - ");
      if (dash == std::string_view::npos) return {"documentation", trimmed(name)};
      return {trimmed(name.substr(0, dash)), trimmed(name.substr(dash + 3))};
    }
    case TestKind::Unknown:
      break;
  }
  return {"unknown", desc.name};
}

JunitReport::JunitReport(std::unique_ptr<ReportSink> sink, const ReportSettings& settings)
    : sink_(std::move(sink)), root_word_(settings.junit_root_word) {}

Status JunitReport::begin_listing() {
  return not_implemented();
}

Status JunitReport::list_test(const TestDescriptor& /*desc*/, std::string_view /*kind*/) {
  return not_implemented();
}

Status JunitReport::end_listing(const ListingTally& /*tally*/) {
  return not_implemented();
}

Status JunitReport::begin_run(std::uint64_t /*test_count*/,
                              std::optional<std::uint64_t> /*shuffle_seed*/) {
  return sink_->put_plain("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

Status JunitReport::test_starting(const TestDescriptor& /*desc*/) {
  return ok_status();
}

Status JunitReport::test_running_long(const TestDescriptor& /*desc*/) {
  return ok_status();
}

Status JunitReport::test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                                  std::optional<TestDuration> duration,
                                  std::string_view captured_output, const RunTally& tally) {
  // Only what the document will show is kept: failures' output (not time-outs'), and passing
  // output when successes are shown.
  using Kind = TestOutcome::Kind;
  const bool output_shown = outcome.kind == Kind::Passed
                                ? tally.show_output
                                : outcome.is_failure() && outcome.kind != Kind::TimedOut;
  finished_.push_back({desc, outcome, duration.value_or(TestDuration{}),
                       output_shown ? std::string(captured_output) : std::string()});
  return ok_status();
}

IoResult<bool> JunitReport::end_run(const RunTally& tally) {
  std::string document = "<testsuites>";
  XmlElement(document, "testsuite")
      .attribute("name", "test")
      .attribute("package", "test")
      .attribute("id", "0")
      .attribute("errors", "0")
      .attribute("failures", std::to_string(tally.failed))
      .attribute("tests", std::to_string(tally.total))
      .attribute("skipped", std::to_string(tally.ignored));
  document += " >";
  for (const FinishedTest& test : finished_)
    append_test_case(document, test, tally.show_output, root_word_);
  document += "<system-out/><system-err/></testsuite></testsuites>\n";
  VESK_TRY(sink_->put_plain(document));
  return tally.failed == 0;
}

}  // namespace vesk::runner
