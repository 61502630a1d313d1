// The JUnit document, driven through the console's event handling with a string sink. Every
// document a test here produces is also checked by xmllint against the JUnit schema that CI
// servers validate reports with.
#include "runner/formatters/junit_report.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "runner/console/console.hpp"
#include "tests/support/described.hpp"
#include "tests/support/process.hpp"
#include "tests/support/text.hpp"

namespace vesk::runner {
namespace {

using test_support::described;

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr const char* registered_name = "tests::amp_block_layouts_are_bijections";
constexpr const char* header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* footer = "<system-out/><system-err/></testsuite></testsuites>\n";
const std::string junit_schema = VESK_SOURCE_DIR "/../shared/data/junit-10.xsd";

event::TestFinished finished(TestDescriptor desc, TestOutcome outcome, std::string output = {},
                             std::optional<std::chrono::nanoseconds> duration = {}) {
  return {TestCompletion{0, test_support::kept(std::move(desc)), std::move(outcome), duration,
                         std::move(output)}};
}

struct Report {
  std::string text;
  bool success = false;
};

/// A run in which every test starts, then finishes, in the given order.
Report junit_run(std::vector<event::TestFinished> results, bool show_output = false) {
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  // The root word comes from the settings: the one of the executable that embeds the runner.
  ReportSettings settings;
  settings.junit_root_word = "root_word";
  JunitReport formatter(std::move(sink), settings);
  RunTally tally;
  tally.show_output = show_output;
  std::vector<RunEvent> events{event::FilteredOut{0}, event::RunStart{results.size(), 3}};
  for (event::TestFinished& result : results) {
    events.emplace_back(event::TestStarting{result.completion.desc});
    events.emplace_back(event::TestTimeout{result.completion.desc});
    events.emplace_back(std::move(result));
  }
  for (const RunEvent& event : events) EXPECT_TRUE(apply_run_event(event, formatter, tally).ok());
  tally.exec_time = RunDuration{milliseconds(10)};
  const IoResult<bool> result = formatter.end_run(tally);
  EXPECT_TRUE(result.ok());
  return {out.text(), result.ok() && result.value()};
}

/// The document around its test cases, with the suite's failure, test and skip counts.
std::string document(int failures, int tests, int skipped, const std::string& cases) {
  return std::string(header) +
         "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
         std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
         std::to_string(skipped) + "\" >" + cases + footer;
}

void expect_schema_valid(const std::string& text) {
  if (!std::filesystem::exists(junit_schema)) GTEST_SKIP() << junit_schema << " is absent";
  if (!std::filesystem::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint is absent";
  const test_support::TempDir dir;
  test_support::write_file(dir / "report.xml", text);
  test_support::ProcessOptions options;
  options.args = {"--noout", "--schema", junit_schema, (dir / "report.xml").string()};
  const test_support::ProcessResult xmllint =
      test_support::run_process("/usr/bin/xmllint", options);
  EXPECT_EQ(xmllint.exit_status, 0) << xmllint.err << "\n" << text;
}

/// What an XML reader sees: the attribute `name` of the first `element`, via Python's parser.
std::string parsed_attribute(const std::string& text, const std::string& element,
                             const std::string& name) {
  test_support::ProcessOptions options;
  options.args = {
      "-c",
      "import sys, xml.etree.ElementTree as E; r = E.fromstring(sys.stdin.buffer.read());"
      " sys.stdout.write(repr(r.find('.//" +
          element + "').get('" + name + "')))"};
  options.stdin_data = text;
  const test_support::ProcessResult python = test_support::run_process("/usr/bin/python3", options);
  EXPECT_EQ(python.exit_status, 0) << python.err << "\n" << text;
  return python.out;
}

TEST(JunitReport, PassingRunOfTheRegisteredTest) {
  const Report report =
      junit_run({finished(described(registered_name).kept(), TestOutcome::passed())});
  EXPECT_EQ(report.text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
            "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"1\" skipped=\"0\" >"
            "<testcase classname=\"unknown\" name=\"tests::amp_block_layouts_are_bijections\" "
            "time=\"0\"/><system-out/><system-err/></testsuite></testsuites>\n");
  EXPECT_TRUE(report.success);
  expect_schema_valid(report.text);
}

TEST(JunitReport, HeaderAtRunStartAndNothingElseUntilTheEnd) {
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  JunitReport formatter(std::move(sink), ReportSettings{});
  RunTally tally;
  ASSERT_TRUE(formatter.begin_run(1, std::nullopt).ok());
  ASSERT_TRUE(formatter.test_starting(described("t").kept()).ok());
  ASSERT_TRUE(formatter.test_running_long(described("t").kept()).ok());
  ASSERT_TRUE(
      formatter
          .test_finished(described("t").kept(), TestOutcome::failed(), std::nullopt, "x", tally)
          .ok());
  EXPECT_EQ(out.text(), header);
}

TEST(JunitReport, EmptyRun) {
  const Report report = junit_run({});
  EXPECT_EQ(report.text, document(0, 0, 0, ""));
  EXPECT_TRUE(report.success);
  expect_schema_valid(report.text);
}

TEST(JunitReport, FailingRunOfTheRegisteredTestCarriesItsReport) {
  const std::string output =
      "\nthread 'tests::amp_block_layouts_are_bijections' (4242) panicked at "
      "src/bin/vesk-gemm-e2e.cpp:60:5:\nassertion `left == right` failed\n  left: 1\n right: 2\n"
      "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";
  const Report report =
      junit_run({finished(described(registered_name).kept(), TestOutcome::failed(), output)});
  EXPECT_EQ(report.text,
            document(1, 1, 0,
                     "<testcase classname=\"unknown\" name=\"tests::amp_block_layouts_are_"
                     "bijections\" time=\"0\"><failure type=\"assert\"/><system-out><![CDATA[]]>"
                     "&#xA;<![CDATA[thread 'tests::amp_block_layouts_are_bijections' (4242) "
                     "panicked at src/bin/vesk-gemm-e2e.cpp:60:5:]]>&#xA;<![CDATA[assertion "
                     "`left == right` failed]]>&#xA;<![CDATA[  left: 1]]>&#xA;<![CDATA[ right: "
                     "2]]>&#xA;<![CDATA[note: run with `VESK_BACKTRACE=1` environment variable "
                     "to display a backtrace]]>&#xA;<![CDATA[]]></system-out></testcase>"));
  EXPECT_FALSE(report.success);
  expect_schema_valid(report.text);
}

TEST(JunitReport, TestCasesByOutcome) {
  TestDescriptor ignored = described("m::ignored").kind(TestKind::Unit).kept();
  ignored.ignore = true;
  BenchmarkSamples samples;
  samples.ns_iter_summ.sum = 1234567.5;
  const Report report =
      junit_run({finished(described("m::quiet").kind(TestKind::Unit).kept(), TestOutcome::passed(),
                          "hidden", microseconds(1500)),
                 finished(described("m::silent").kind(TestKind::Unit).kept(), TestOutcome::failed(),
                          "", milliseconds(2000)),
                 finished(described("m::worded").kind(TestKind::Unit).kept(),
                          TestOutcome::failed_with("test did not panic as expected"), "said\n"),
                 finished(described("m::slow").kind(TestKind::Unit).kept(),
                          TestOutcome::timed_out(), "never shown", milliseconds(61000)),
                 finished(ignored, TestOutcome::ignored(), "ignored output"),
                 finished(described("m::copy").kind(TestKind::Unit).kept(),
                          TestOutcome::benchmarked(samples), "out")});
  EXPECT_EQ(report.text,
            document(3, 6, 1,
                     "<testcase classname=\"m\" name=\"quiet\" time=\"0.0015\"/>"
                     "<testcase classname=\"m\" name=\"silent\" time=\"2\"><failure "
                     "type=\"assert\"/></testcase>"
                     "<testcase classname=\"m\" name=\"worded\" time=\"0\"><failure message=\"test "
                     "did not panic as expected\" type=\"assert\"/><system-out><![CDATA[said]]>"
                     "&#xA;<![CDATA[]]></system-out></testcase>"
                     "<testcase classname=\"m\" name=\"slow\" time=\"61\"><failure "
                     "type=\"timeout\"/></testcase>"
                     "<testcase classname=\"benchmark::m\" name=\"copy\" time=\"1234567.5\" />"));
  EXPECT_FALSE(report.success);
  expect_schema_valid(report.text);
}

TEST(JunitReport, PassedOutputOnlyWithShowOutput) {
  const std::vector<event::TestFinished> results{
      finished(described("a").kept(), TestOutcome::passed(), "x]]>y"),
      finished(described("b").kept(), TestOutcome::passed())};
  EXPECT_EQ(junit_run(results).text,
            document(0, 2, 0,
                     "<testcase classname=\"unknown\" name=\"a\" time=\"0\"/>"
                     "<testcase classname=\"unknown\" name=\"b\" time=\"0\"/>"));
  const Report shown = junit_run(results, true);
  EXPECT_EQ(shown.text,
            document(0, 2, 0,
                     "<testcase classname=\"unknown\" name=\"a\" time=\"0\"><system-out>"
                     "<![CDATA[x]]]]><![CDATA[>y]]></system-out></testcase>"
                     "<testcase classname=\"unknown\" name=\"b\" time=\"0\"/>"));
  expect_schema_valid(shown.text);
}

// Names and failure texts with quotes, markup characters and line breaks are escaped, so the
// document stays well formed, on one line, and an XML reader gets the texts back unchanged.
TEST(JunitReport, AttributeTextsAreEscapedAndReadBack) {
  const std::string message =
      "panic did not contain expected string\n      panic message: \"a < b & c\"\n expected "
      "substring: \"x\"\r\t";
  const Report report =
      junit_run({finished(described("m<&>::t \"q\"").kind(TestKind::Unit).kept(),
                          TestOutcome::failed_with(message), "<?xml?>\x1b[31m\n")});
  EXPECT_EQ(report.text,
            document(1, 1, 0,
                     "<testcase classname=\"m&lt;&amp;&gt;\" name=\"t &quot;q&quot;\" time=\"0\">"
                     "<failure message=\"panic did not contain expected string&#xA;      panic "
                     "message: &quot;a &lt; b &amp; c&quot;&#xA; expected substring: "
                     "&quot;x&quot;&#xD;&#x9;\" type=\"assert\"/><system-out><![CDATA[<]]><![CDATA["
                     "?xml?>\\u{1b}[31m]]>&#xA;<![CDATA[]]></system-out></testcase>"));
  EXPECT_EQ(test_support::split_lines(report.text).size(), 1U);
  expect_schema_valid(report.text);
  EXPECT_EQ(parsed_attribute(report.text, "failure", "message"),
            "'panic did not contain expected string\\n      panic message: \"a < b & c\"\\n "
            "expected substring: \"x\"\\r\\t'");
  EXPECT_EQ(parsed_attribute(report.text, "testcase", "classname"), "'m<&>'");
  EXPECT_EQ(parsed_attribute(report.text, "testcase", "name"), "'t \"q\"'");
}

// XML forbids ESC and U+FFFF even in CDATA; they are written as "\u{..}" instead, and an
// invalid byte becomes U+FFFD.
TEST(JunitReport, ForbiddenCharactersAreWrittenVisibly) {
  const Report report =
      junit_run({finished(described("esc\x1b").kind(TestKind::Unit).kept(),
                          TestOutcome::failed_with("bell\x07 \xef\xbf\xbf"), "\x1b[1mbold\xff")});
  EXPECT_EQ(report.text,
            document(1, 1, 0,
                     "<testcase classname=\"root_word\" name=\"esc\\u{1b}\" time=\"0\">"
                     "<failure message=\"bell\\u{7} \\u{ffff}\" type=\"assert\"/><system-out>"
                     "<![CDATA[\\u{1b}[1mbold\uFFFD]]></system-out></testcase>"));
  expect_schema_valid(report.text);
}

TEST(JunitReport, NonFiniteBenchmarkSumIsZero) {
  BenchmarkSamples samples;
  samples.ns_iter_summ.sum = std::numeric_limits<double>::infinity();
  EXPECT_EQ(
      junit_run({finished(described("b").kept(), TestOutcome::benchmarked(samples))}).text,
      document(0, 1, 0, "<testcase classname=\"benchmark::unknown\" name=\"b\" time=\"0\" />"));
}

TEST(JunitReport, WriteErrorAtTheEndIsReturned) {
  auto sink = std::make_unique<StringSink>();
  StringSink& out = *sink;
  JunitReport formatter(std::move(sink), ReportSettings{});
  out.fail_after(1, IoError{"No space left on device (os error 28)"});
  ASSERT_TRUE(formatter.begin_run(0, std::nullopt).ok());
  const IoResult<bool> end = formatter.end_run(RunTally{});
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error().description, "No space left on device (os error 28)");
  EXPECT_EQ(out.text(), header);
}

TEST(SplitClassName, ByTestKind) {
  const struct {
    TestDescriptor desc;
    JunitNames names;
  } cases[] = {
      {described("a::b::c").kind(TestKind::Unit).kept(), {"a::b", "c"}},
      {described("lonely").kind(TestKind::Unit).kept(), {"root_word", "lonely"}},
      {described("a::b").kind(TestKind::Integration).kept(), {"integration", "a::b"}},
      {described("  src/lib.rs - Thing::new (line 4) ").kind(TestKind::Documentation).kept(),
       {"src/lib.rs", "Thing::new (line 4)"}},
      {described(" no dash here\t").kind(TestKind::Documentation).kept(),
       {"documentation", "no dash here"}},
      {described(registered_name).kept(), {"unknown", registered_name}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_class_name(c.desc, "root_word"), c.names) << c.desc.name;
}

}  // namespace
}  // namespace vesk::runner
