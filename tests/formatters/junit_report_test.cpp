// The JUnit document, driven through the console's event handling with a string sink. Every
// document a test here produces is also checked by xmllint against the JUnit schema that CI
// servers validate reports with.
#include "runner/formatters/junit_report.hpp"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <vesk/quoted_text.hpp>
#include <vesk/test.hpp>

#include "runner/console/console.hpp"
#include "tests/support/described.hpp"
#include "tests/support/process.hpp"
#include "tests/support/text.hpp"
#include "tests/support/validators.hpp"

namespace junit_report {
namespace {

using namespace vesk;
using namespace vesk::runner;

using test_support::described;

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Compares whole JUnit documents, byte for byte, with expected text. In the usual path junit_run
// turns finished results into run events, applies them to a JunitReport and a tally, ends the run
// and returns the sink's text with the verdict, while document() builds the expected wrapper
// around the test cases. Two tests drive the formatter by hand, because they look at the sink
// before the end or make a write fail. The last test skips the formatter and checks
// split_class_name from a table.
constexpr const char* registered_name = "tests::amp_block_layouts_are_bijections";
constexpr const char* header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The newline here is the only raw line break in an expected document, and the escaping test
// counts on that.
constexpr const char* footer = "<system-out/><system-err/></testsuite></testsuites>\n";

// A result given no duration is reported with time="0"; the attribute is not left out.
event::TestFinished finished(TestDescriptor desc, TestOutcome outcome, std::string output = {},
                             std::optional<std::chrono::nanoseconds> duration = {}) {
  return {TestCompletion{0, test_support::kept(std::move(desc)), std::move(outcome), duration,
                         std::move(output)}};
}

// Here success is false both when the run failed and when end_run returned an error, so the error
// case is also checked on its own in junit_run.
struct Report {
  std::string text;
  bool success = false;
};

/// A run in which every test starts, then finishes, in the given order.
Report junit_run(std::vector<event::TestFinished> results, bool show_output = false) {
  auto sink = std::make_unique<StringSink>();
  // Taken before the sink is moved away. Moving the unique_ptr changes the owner but not the
  // object's address, so the reference stays valid as long as the formatter lives.
  const StringSink& out = *sink;
  // The root word comes from the settings: the one of the executable that embeds the runner.
  ReportSettings settings;
  // Shows up as the class name of a unit test whose name has no "::", as in the test of forbidden
  // characters.
  settings.junit_root_word = "root_word";
  JunitReport formatter(std::move(sink), settings);
  RunTally tally;
  tally.show_output = show_output;
  // The run start carries the number of results and the value 3; that value leaves no trace in the
  // expected documents.
  std::vector<RunEvent> events{event::FilteredOut{0}, event::RunStart{results.size(), 3}};
  for (event::TestFinished& result : results) {
    events.emplace_back(event::TestStarting{result.completion.desc});
    // Each test also gets a long-running warning, so every document built here proves that the
    // warning adds nothing to the report.
    events.emplace_back(event::TestTimeout{result.completion.desc});
    // Must come last of the three: the move empties the result, and the two events above still
    // read its descriptor.
    events.emplace_back(std::move(result));
  }
  for (const RunEvent& event : events) VESK_EXPECT(apply_run_event(event, formatter, tally).ok());
  // Set after the events and before end_run, which reads the tally. The 10 ms do not appear in the
  // document.
  tally.exec_time = RunDuration{milliseconds(10)};
  const IoResult<bool> result = formatter.end_run(tally);
  VESK_EXPECT(result.ok());
  // The value is read only after ok() is known to be true. The text is copied out before the
  // formatter, which owns the sink, is destroyed.
  return {out.text(), result.ok() && result.value()};
}

/// The document around its test cases, with the suite's failure, test and skip counts.
std::string document(int failures, int tests, int skipped, const std::string& cases) {
  // The counts are passed in rather than worked out from the cases, because an ignored test is
  // counted but has no testcase element. The space before ">" is part of the format.
  return std::string(header) +
         "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
         std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
         std::to_string(skipped) + "\" >" + cases + footer;
}

/// What an XML reader sees: the attribute `name` of the first `element`, via Python's parser.
std::string parsed_attribute(const std::string& text, const std::string& element,
                             const std::string& name) {
  test_support::ProcessOptions options;
  // Both names are pasted into the Python source inside single quotes, so they must not contain
  // quotes themselves. If no element matches, find gives None, the call to get raises, and the
  // exit status is no longer 0. Printing the repr makes line breaks and tabs visible in the
  // result.
  options.args = {
      "-c",
      "import sys, xml.etree.ElementTree as E; r = E.fromstring(sys.stdin.buffer.read());"
      " sys.stdout.write(repr(r.find('.//" +
          element + "').get('" + name + "')))"};
  // The script reads raw bytes, so the XML parser itself decodes them by the encoding the document
  // declares.
  options.stdin_data = text;
  const test_support::ProcessResult python = test_support::run_process("/usr/bin/python3", options);
  // The document is added to the message so that a parse error can be traced to its text.
  vesk::expect_eq(python.exit_status, 0, python.err + "\n" + text);
  return python.out;
}

// The expected text is written out in full instead of using document(), so a mistake in that
// helper cannot hide here. The descriptor has no test kind set, which gives the class name
// "unknown" and leaves the test name unsplit.
VESK_TEST(passing_run_of_the_registered_test) {
  const Report report =
      junit_run({finished(described(registered_name).kept(), TestOutcome::passed())});
  vesk::expect_eq(
      report.text,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
      "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"1\" skipped=\"0\" >"
      "<testcase classname=\"unknown\" name=\"tests::amp_block_layouts_are_bijections\" "
      "time=\"0\"/><system-out/><system-err/></testsuite></testsuites>\n");
  VESK_EXPECT(report.success);
  test_support::expect_valid_junit(report.text);
}

// The count attributes stand in the opening testsuite tag, before the cases, so results have to be
// held back until the run is over. Even a failed test with output must leave the sink unchanged.
VESK_TEST(header_at_run_start_and_nothing_else_until_the_end) {
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  JunitReport formatter(std::move(sink), ReportSettings{});
  RunTally tally;
  VESK_CHECK(formatter.begin_run(1, std::nullopt).ok());
  VESK_CHECK(formatter.test_starting(described("t").kept()).ok());
  VESK_CHECK(formatter.test_running_long(described("t").kept()).ok());
  // The calls are made directly because junit_run would also call end_run and so write the rest.
  VESK_CHECK(
      formatter
          .test_finished(described("t").kept(), TestOutcome::failed(), std::nullopt, "x", tally)
          .ok());
  vesk::expect_eq(out.text(), header);
}

// A run without tests still gives a complete document and counts as a success.
VESK_TEST(empty_run) {
  const Report report = junit_run({});
  vesk::expect_eq(report.text, document(0, 0, 0, ""));
  VESK_EXPECT(report.success);
  test_support::expect_valid_junit(report.text);
}

VESK_TEST(failing_run_of_the_registered_test_carries_its_report) {
  // The text starts and ends with a line break, so the encoded form starts and ends with an empty
  // CDATA section. Each break in between closes the section, writes &#xA; and opens the next one.
  const std::string output =
      "\nthread 'tests::amp_block_layouts_are_bijections' (4242) panicked at "
      "src/bin/vesk-gemm-e2e.cpp:60:5:\nassertion `left == right` failed\n  left: 1\n right: 2\n"
      "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";
  const Report report =
      junit_run({finished(described(registered_name).kept(), TestOutcome::failed(), output)});
  vesk::expect_eq(
      report.text,
      document(1, 1, 0,
               "<testcase classname=\"unknown\" name=\"tests::amp_block_layouts_are_"
               "bijections\" time=\"0\"><failure type=\"assert\"/><system-out><![CDATA[]]>"
               "&#xA;<![CDATA[thread 'tests::amp_block_layouts_are_bijections' (4242) "
               "panicked at src/bin/vesk-gemm-e2e.cpp:60:5:]]>&#xA;<![CDATA[assertion "
               "`left == right` failed]]>&#xA;<![CDATA[  left: 1]]>&#xA;<![CDATA[ right: "
               "2]]>&#xA;<![CDATA[note: run with `VESK_BACKTRACE=1` environment variable "
               "to display a backtrace]]>&#xA;<![CDATA[]]></system-out></testcase>"));
  VESK_EXPECT(!report.success);
  test_support::expect_valid_junit(report.text);
}

// One run with one result of each sort, so that the counts and the form of each testcase are
// checked together.
VESK_TEST(test_cases_by_outcome) {
  TestDescriptor ignored = described("m::ignored").kind(TestKind::Unit).kept();
  ignored.ignore = true;
  BenchmarkSamples samples;
  // The sum is written as it is, 1234567.5, whereas test durations are turned into seconds: 1500
  // microseconds become 0.0015.
  samples.ns_iter_summ.sum = 1234567.5;
  // Outputs such as "hidden" and "never shown" are there to be left out: a passed test, a
  // timed-out one, an ignored one and a benchmark all drop their output here.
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
  // Six results give tests="6", with the ignored one included although it has no testcase. The
  // three failures are silent, worded and slow, so a timeout counts as a failure with its own
  // type. An empty output gives no system-out element.
  vesk::expect_eq(
      report.text,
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
  VESK_EXPECT(!report.success);
  test_support::expect_valid_junit(report.text);
}

VESK_TEST(passed_output_only_with_show_output) {
  // The first output contains the CDATA terminator, so showing it also tests the split; the second
  // test has no output.
  const std::vector<event::TestFinished> results{
      finished(described("a").kept(), TestOutcome::passed(), "x]]>y"),
      finished(described("b").kept(), TestOutcome::passed())};
  vesk::expect_eq(junit_run(results).text,
                  document(0, 2, 0,
                           "<testcase classname=\"unknown\" name=\"a\" time=\"0\"/>"
                           "<testcase classname=\"unknown\" name=\"b\" time=\"0\"/>"));
  // With output shown, b still gets no system-out, because there is nothing to put in it.
  const Report shown = junit_run(results, true);
  vesk::expect_eq(shown.text,
                  document(0, 2, 0,
                           "<testcase classname=\"unknown\" name=\"a\" time=\"0\"><system-out>"
                           "<![CDATA[x]]]]><![CDATA[>y]]></system-out></testcase>"
                           "<testcase classname=\"unknown\" name=\"b\" time=\"0\"/>"));
  test_support::expect_valid_junit(shown.text);
}

// Names and failure texts with quotes, markup characters and line breaks are escaped, so the
// document stays well formed, on one line, and an XML reader gets the texts back unchanged.
VESK_TEST(attribute_texts_are_escaped_and_read_back) {
  // Raw line breaks and tabs in an attribute are turned into spaces by an XML parser, so only
  // character references bring them back. The text holds a newline, a carriage return and a tab to
  // cover each of them.
  const std::string message =
      "panic did not contain expected string\n      panic message: \"a < b & c\"\n expected "
      "substring: \"x\"\r\t";
  const Report report =
      junit_run({finished(described("m<&>::t \"q\"").kind(TestKind::Unit).kept(),
                          TestOutcome::failed_with(message), "<?xml?>\x1b[31m\n")});
  vesk::expect_eq(
      report.text,
      document(1, 1, 0,
               "<testcase classname=\"m&lt;&amp;&gt;\" name=\"t &quot;q&quot;\" time=\"0\">"
               "<failure message=\"panic did not contain expected string&#xA;      panic "
               "message: &quot;a &lt; b &amp; c&quot;&#xA; expected substring: "
               "&quot;x&quot;&#xD;&#x9;\" type=\"assert\"/><system-out><![CDATA[<]]><![CDATA["
               "?xml?>\\u{1b}[31m]]>&#xA;<![CDATA[]]></system-out></testcase>"));
  // One line means that no break from the message or the output got into the document raw.
  vesk::expect_eq(test_support::split_lines(report.text).size(), 1U);
  test_support::expect_valid_junit(report.text);
  // Python's repr picks single quotes here because the text has double quotes but no single ones.
  // The \n, \r and \t in it prove that the references were decoded to the original characters.
  vesk::expect_eq(parsed_attribute(report.text, "failure", "message"),
                  "'panic did not contain expected string\\n      panic message: \"a < b & c\"\\n "
                  "expected substring: \"x\"\\r\\t'");
  vesk::expect_eq(parsed_attribute(report.text, "testcase", "classname"), "'m<&>'");
  vesk::expect_eq(parsed_attribute(report.text, "testcase", "name"), "'t \"q\"'");
}

// XML forbids ESC and U+FFFF even in CDATA; they are written as "\u{..}" instead, and an
// invalid byte becomes U+FFFD.
VESK_TEST(forbidden_characters_are_written_visibly) {
  // The three texts take different routes: the name and the message become attributes, the output
  // becomes CDATA. Each must have its forbidden characters replaced.
  const Report report =
      junit_run({finished(described("esc\x1b").kind(TestKind::Unit).kept(),
                          TestOutcome::failed_with("bell\x07 \xef\xbf\xbf"), "\x1b[1mbold\xff")});
  vesk::expect_eq(report.text,
                  document(1, 1, 0,
                           "<testcase classname=\"root_word\" name=\"esc\\u{1b}\" time=\"0\">"
                           "<failure message=\"bell\\u{7} \\u{ffff}\" type=\"assert\"/><system-out>"
                           "<![CDATA[\\u{1b}[1mbold\uFFFD]]></system-out></testcase>"));
  test_support::expect_valid_junit(report.text);
}

// Infinity has no plain decimal form that could stand in the time attribute, so "0" is written.
// The class name also shows that "benchmark::" is put before "unknown" when the kind is not set.
VESK_TEST(non_finite_benchmark_sum_is_zero) {
  BenchmarkSamples samples;
  samples.ns_iter_summ.sum = std::numeric_limits<double>::infinity();
  vesk::expect_eq(
      junit_run({finished(described("b").kept(), TestOutcome::benchmarked(samples))}).text,
      document(0, 1, 0, "<testcase classname=\"benchmark::unknown\" name=\"b\" time=\"0\" />"));
}

VESK_TEST(write_error_at_the_end_is_returned) {
  auto sink = std::make_unique<StringSink>();
  StringSink& out = *sink;
  JunitReport formatter(std::move(sink), ReportSettings{});
  // The limit of 1 lets the header through and makes the next write fail. It is set through the
  // reference because the formatter already owns the sink.
  out.fail_after(1, IoError{"No space left on device (os error 28)"});
  VESK_CHECK(formatter.begin_run(0, std::nullopt).ok());
  const IoResult<bool> end = formatter.end_run(RunTally{});
  // The failure must come back as an error, not as a false verdict, which would look like a run
  // with failed tests.
  VESK_CHECK(!end.ok());
  vesk::expect_eq(end.error().description, "No space left on device (os error 28)");
  // Nothing from the failed write reaches the sink.
  vesk::expect_eq(out.text(), header);
}

// One row of the table: a descriptor and the pair of names it must be split into.
struct ClassName {
  TestDescriptor desc;
  JunitNames names;
};

// A unit test is split at its last "::", so "a::b::c" gives "a::b" and "c", and without one the
// root word is the class. An integration test keeps its full name even with "::" in it. A
// documentation test is trimmed and split at " - ", or gets the class "documentation" when there
// is no dash.
std::vector<ClassName> class_names() {
  return {
      {described("a::b::c").kind(TestKind::Unit).kept(), {"a::b", "c"}},
      {described("lonely").kind(TestKind::Unit).kept(), {"root_word", "lonely"}},
      {described("a::b").kind(TestKind::Integration).kept(), {"integration", "a::b"}},
      {described("  src/lib.rs - Thing::new (line 4) ").kind(TestKind::Documentation).kept(),
       {"src/lib.rs", "Thing::new (line 4)"}},
      {described(" no dash here\t").kind(TestKind::Documentation).kept(),
       {"documentation", "no dash here"}},
      {described(registered_name).kept(), {"unknown", registered_name}},
  };
}

VESK_TEST_EACH(split_class_name_by_test_kind, class_names(), c) {
  // Held in a named variable so that it lives until both comparisons are done; a temporary would
  // be gone after this statement.
  auto note = vesk::context("name ", vesk::quoted_text(c.desc.name));
  // Field by field, so that a failure shows the texts.
  const JunitNames names = split_class_name(c.desc, "root_word");
  vesk::expect_eq(names.class_name, c.names.class_name);
  vesk::expect_eq(names.test_name, c.names.test_name);
}

}  // namespace
}  // namespace junit_report
