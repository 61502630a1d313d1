// The JSON stream, driven through the console's event handling with a string sink. Every line a
// test here produces is also handed to jq, and 64-bit figures to Python's json module, which
// unlike jq keeps integers above 2^53 exact.
#include "runner/formatters/json_report.hpp"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "runner/console/console.hpp"
#include "tests/support/described.hpp"
#include "tests/support/process.hpp"
#include "tests/support/text.hpp"
#include "tests/support/validators.hpp"

namespace json_report {
namespace {

using namespace vesk;
using namespace vesk::runner;

using test_support::described;

using std::chrono::microseconds;
using std::chrono::milliseconds;
using test_support::split_lines;

// Drives the JSON formatter with an in-memory sink and compares what it wrote with literal JSON.
// Whole runs go through json_run, which feeds start and finish events to the formatter by way of a
// tally and then ends the run; result_line cuts the single result out of such a run. Start,
// timeout and listing lines, and the failing sink, are tested by calling the formatter directly.
// The expected texts fix spacing and member order, while jq and Python check independently that
// the lines parse and that values survive.
constexpr const char* registered_name = "tests::amp_block_layouts_are_bijections";

// Builds the event a completed test sends. Without a duration the result line has no exec_time,
// and with empty output it has no stdout member.
event::TestFinished finished(TestDescriptor desc, TestOutcome outcome, std::string output = {},
                             std::optional<std::chrono::nanoseconds> duration = {}) {
  return {TestCompletion{0, test_support::kept(std::move(desc)), std::move(outcome), duration,
                         std::move(output)}};
}

// The default time of 1500 microseconds shows up as 0.0015 in the closing suite line. Setting
// exec_time to nullopt removes that member, and a missing seed removes shuffle_seed from the
// opening line.
struct Settings {
  bool show_output = false;
  std::optional<std::uint64_t> shuffle_seed{};
  std::uint64_t filtered_out = 0;
  std::optional<RunDuration> exec_time = RunDuration{microseconds(1500)};
};

struct Report {
  std::string text;
  bool success = false;
};

/// A run in which every test starts, then finishes, in the given order.
Report json_run(std::vector<event::TestFinished> results, const Settings& settings = {}) {
  // The formatter takes ownership of the sink, so the reference has to be taken before the move.
  // It stays usable as long as the formatter lives, which is why the text is read before this
  // function returns.
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  JsonReport formatter(std::move(sink));
  RunTally tally;
  tally.show_output = settings.show_output;
  tally.show_times = true;  // A test's duration here stands for one shown (--report-time).
  // The filtered count and the run start come before the tests, so a run of n tests writes 2n + 2
  // lines: the count of filtered tests has no line of its own and appears in the closing one.
  std::vector<RunEvent> events{event::FilteredOut{settings.filtered_out},
                               event::RunStart{results.size(), settings.shuffle_seed}};
  for (event::TestFinished& result : results) {
    // The start event needs the descriptor while the result still holds it; after the move on the
    // next line there would be nothing reliable to read.
    events.emplace_back(event::TestStarting{result.completion.desc});
    events.emplace_back(std::move(result));
  }
  for (const RunEvent& event : events) VESK_EXPECT(apply_run_event(event, formatter, tally).ok());
  // The run time belongs to the closing line, so it is enough to set it after the events and
  // before end_run, which receives the tally.
  tally.exec_time = settings.exec_time;
  const IoResult<bool> result = formatter.end_run(tally);
  VESK_EXPECT(result.ok());
  // The value is read only if the call succeeded; a failed end_run counts as an unsuccessful run.
  return {out.text(), result.ok() && result.value()};
}

/// The result line of a single test, the third of its run.
std::string result_line(event::TestFinished result, const Settings& settings = {}) {
  // One test gives four lines: suite start, test start, result, suite end. The result is therefore
  // at index 2.
  const std::vector<std::string> lines = split_lines(json_run({std::move(result)}, settings).text);
  vesk::expect_eq(lines.size(), 4U);
  // The size is tested again so that a run with fewer lines yields an empty string and a failed
  // comparison, not an access past the end.
  return lines.size() == 4 ? lines[2] : "";
}

/// Every line is one JSON value that jq accepts.
void expect_jq_accepts_every_line(const std::string& stream) {
  // Without jq this check is skipped, so the literal comparisons in the tests must be able to
  // stand alone.
  if (!test_support::prerequisite_present("/usr/bin/jq")) return;
  const std::vector<std::string> lines = split_lines(stream);
  VESK_CHECK(!lines.empty());
  VESK_CHECK(stream.ends_with("\n"));
  // jq gets one line at a time because it also accepts a stream of values spread over several
  // lines; given the whole text, it would not notice an object broken by a line feed.
  for (const std::string& line : lines) {
    test_support::ProcessOptions options;
    // With -e, jq's exit status follows the last result: false gives 1. A line that is valid JSON
    // but no object, such as a bare number, is thus rejected too.
    options.args = {"-e", "type == \"object\""};
    options.stdin_data = line;
    const test_support::ProcessResult jq = test_support::run_process("/usr/bin/jq", options);
    vesk::expect_eq(jq.exit_status, 0, "jq rejects: " + line + "\n" + jq.err);
  }
}

/// Python's reading of the member `key` of the JSON object `line`, printed with repr().
std::string python_member(const std::string& line, const std::string& key) {
  // The key is pasted into Python source between single quotes, so it must hold no quote or
  // backslash. The line itself travels through stdin and needs no such care.
  test_support::ProcessOptions options;
  options.args = {"-c",
                  "import json, sys; print(repr(json.loads(sys.stdin.read())['" + key + "']))"};
  options.stdin_data = line;
  const test_support::ProcessResult python = test_support::run_process("/usr/bin/python3", options);
  vesk::expect_eq(python.exit_status, 0, python.err);
  // The text ends with the line feed that print adds, so expected values need one as well. repr()
  // keeps types apart: a null reads None, whereas a string would come back in quotes.
  return python.out;
}

VESK_TEST(passing_run_writes_four_lines) {
  const Report report =
      json_run({finished(described(registered_name).kept(), TestOutcome::passed())});
  vesk::expect_eq(
      report.text,
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": "
      "\"tests::amp_block_layouts_are_bijections\" }\n"
      "{ \"type\": \"test\", \"name\": \"tests::amp_block_layouts_are_bijections\", "
      "\"event\": \"ok\" }\n"
      "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, "
      "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0, \"exec_time\": 0.0015 }\n");
  VESK_EXPECT(report.success);
  expect_jq_accepts_every_line(report.text);
}

// One test each fails, is ignored and is benchmarked, so each lands in a different counter and a
// mix-up would show. The single failure makes the whole suite failed.
VESK_TEST(suite_lines_carry_counters_seed_and_outcome) {
  const Report report = json_run({finished(described("a").kept(), TestOutcome::failed()),
                                  finished(described("b").kept(), TestOutcome::ignored()),
                                  finished(described("c").kept(), TestOutcome::benchmarked({}))},
                                 {.shuffle_seed = std::numeric_limits<std::uint64_t>::max(),
                                  .filtered_out = 7,
                                  .exec_time = std::nullopt});
  const std::vector<std::string> lines = split_lines(report.text);
  // Two suite lines and two lines for each of three tests make 8. front() and back() below need a
  // list that is not empty.
  vesk::check_eq(lines.size(), 8U);
  vesk::expect_eq(lines.front(),
                  "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3, "
                  "\"shuffle_seed\": 18446744073709551615 }");
  vesk::expect_eq(lines.back(),
                  "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, "
                  "\"ignored\": 1, \"measured\": 1, \"filtered_out\": 7 }");
  VESK_EXPECT(!report.success);
  expect_jq_accepts_every_line(report.text);
  // The largest 64-bit seed would be rounded by a reader that keeps numbers as doubles; Python's
  // integers show that the digits are exact.
  vesk::expect_eq(python_member(lines.front(), "shuffle_seed"), "18446744073709551615\n");
}

// One row: the event, the settings of its run and the exact result line expected, without its line
// feed.
struct OutcomeLine {
  event::TestFinished result;
  Settings settings;
  std::string line;
};

// The rows cover when a member appears. Output of a passing test needs show_output, while that of
// failed and ignored tests is written regardless. A timeout is reported as a failed event with a
// reason, and whole seconds have no fraction: 2000 ms becomes 2 and 61000 ms becomes 61.
std::vector<OutcomeLine> outcome_lines() {
  TestDescriptor ignored_with_reason = described("slow").kept();
  ignored_with_reason.ignore = true;
  ignored_with_reason.ignore_message = "takes an hour";
  const std::string failure_text =
      "panic did not contain expected string\n      panic message: \"boom\"\n expected "
      "substring: \"bang\"";
  return {
      {finished(described("t").kept(), TestOutcome::passed(), "quiet\n"),
       {},
       R"({ "type": "test", "name": "t", "event": "ok" })"},
      {finished(described("t").kept(), TestOutcome::passed(), "loud\n"),
       {.show_output = true},
       R"({ "type": "test", "name": "t", "event": "ok", "stdout": "loud\n" })"},
      {finished(described("t").kept(), TestOutcome::passed(), "", milliseconds(2000)),
       {.show_output = true},
       R"({ "type": "test", "name": "t", "event": "ok", "exec_time": 2 })"},
      {finished(described("t").kept(), TestOutcome::failed(),
                "\nthread 't' (9) panicked at a.cpp:1:2:\nno\n", microseconds(1500)),
       {},
       R"({ "type": "test", "name": "t", "event": "failed", "exec_time": 0.0015, )"
       R"("stdout": "\nthread 't' (9) panicked at a.cpp:1:2:\nno\n" })"},
      {finished(described("t").kept(), TestOutcome::failed()),
       {},
       R"({ "type": "test", "name": "t", "event": "failed" })"},
      {finished(described("t").kept(), TestOutcome::failed_with(failure_text), "printed\n"),
       {},
       R"({ "type": "test", "name": "t", "event": "failed", "stdout": "printed\n", )"
       R"("message": "panic did not contain expected string\n      panic message: \"boom\"\n )"
       R"(expected substring: \"bang\"" })"},
      {finished(described("t").kept(), TestOutcome::timed_out(), "", milliseconds(61000)),
       {},
       R"({ "type": "test", "name": "t", "event": "failed", "exec_time": 61, )"
       R"("reason": "time limit exceeded" })"},
      {finished(ignored_with_reason, TestOutcome::ignored()),
       {},
       R"({ "type": "test", "name": "slow", "event": "ignored", "message": "takes an hour" })"},
      {finished(described("t").kept(), TestOutcome::ignored(), "said\n"),
       {},
       R"({ "type": "test", "name": "t", "event": "ignored", "stdout": "said\n" })"},
  };
}

VESK_TEST_EACH(result_lines_by_outcome, outcome_lines(), c) {
  const std::string line = result_line(c.result, c.settings);
  vesk::expect_eq(line, c.line);
  // The line feed removed by splitting is put back, because the helper demands that its stream end
  // with one.
  expect_jq_accepts_every_line(line + "\n");
}

// The deviation is the range from min to max: 13.75 - 1.25 = 12.5. The output, the 5 ms duration
// and show_output are given on purpose, to show that a bench line ignores them.
VESK_TEST(bench_line_has_figures_but_no_duration_or_output) {
  BenchmarkSamples samples;
  samples.ns_iter_summ = {.sum = 10, .min = 1.25, .max = 13.75, .mean = 2, .median = 1234567.891};
  vesk::expect_eq(result_line(finished(described("b").kept(), TestOutcome::benchmarked(samples),
                                       "out", milliseconds(5)),
                              {.show_output = true}),
                  R"({ "type": "bench", "name": "b", "median": 1234567.891, "deviation": 12.5 })");
  // mib_per_second appears once a throughput is set; the first line above, made without one, lacks
  // the member.
  samples.throughput_mb = 640;
  // A very small figure is written out as 0.0000001, not in exponent form.
  samples.ns_iter_summ.median = 1e-7;
  const std::string line =
      result_line(finished(described("b").kept(), TestOutcome::benchmarked(samples)));
  vesk::expect_eq(line,
                  R"({ "type": "bench", "name": "b", "median": 0.0000001, "deviation": 12.5, )"
                  R"("mib_per_second": 640 })");
  expect_jq_accepts_every_line(line + "\n");
}

// JSON has no NaN or infinity; null keeps the line readable and claims no measurement.
VESK_TEST(non_finite_figures_are_null) {
  // An infinite max makes the spread between max and min non-finite too, so both figures of the
  // line become null.
  BenchmarkSamples samples;
  samples.ns_iter_summ.median = std::numeric_limits<double>::quiet_NaN();
  samples.ns_iter_summ.max = std::numeric_limits<double>::infinity();
  const std::string line =
      result_line(finished(described("b").kept(), TestOutcome::benchmarked(samples)));
  vesk::expect_eq(line, R"({ "type": "bench", "name": "b", "median": null, "deviation": null })");
  expect_jq_accepts_every_line(line + "\n");
  vesk::expect_eq(python_member(line, "median"), "None\n");
}

// Quotes, backslashes and control characters, DEL among them, are escaped, while letters outside
// ASCII pass unchanged. The lone byte FF is not valid UTF-8 and becomes U+FFFD. Reading the name
// back through Python shows that the escapes restore the original characters.
VESK_TEST(texts_are_escaped_and_decoded) {
  const std::string name = "q\"b\\t\tesc\x1b del\x7f gr\u00fc\u00df";
  const std::string line =
      result_line(finished(described(name).kept(), TestOutcome::failed(), "bad \xff byte\r\n"));
  vesk::expect_eq(
      line,
      "{ \"type\": \"test\", \"name\": \"q\\\"b\\\\t\\tesc\\u001b del\\u007f gr\u00fc\u00df\""
      ", \"event\": \"failed\", \"stdout\": \"bad \uFFFD byte\\r\\n\" }");
  expect_jq_accepts_every_line(line + "\n");
  vesk::expect_eq(python_member(line, "name"), "'q\"b\\\\t\\tesc\\x1b del\\x7f gr\u00fc\u00df'\n");
}

// The calls go straight to the formatter with no tally. The start line repeats the count it was
// given, here 0, even though a test starts afterwards.
VESK_TEST(start_and_timeout_lines_put_event_before_name) {
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  JsonReport formatter(std::move(sink));
  VESK_CHECK(formatter.begin_run(0, std::nullopt).ok());
  VESK_CHECK(formatter.test_starting(described("m::t").kept()).ok());
  VESK_CHECK(formatter.test_running_long(described("m::t").kept()).ok());
  vesk::expect_eq(out.text(),
                  "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0 }\n"
                  "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"m::t\" }\n"
                  "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"m::t\" }\n");
  expect_jq_accepts_every_line(out.text());
}

// Lists one test with a full source position and one benchmark without any, which is written as an
// empty path and zeros and not left out. The word handed to list_test becomes the line's type. The
// closing total is tests plus benchmarks, 1 + 1 = 2; the ignored benchmark is counted within it,
// not on top.
VESK_TEST(listing_lines) {
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  JsonReport formatter(std::move(sink));
  TestDescriptor registered = described(registered_name).kept();
  registered.source_path = "src/bin/vesk-gemm-e2e.cpp";
  registered.start_line = 487;
  registered.start_col = 8;
  registered.end_line = 487;
  registered.end_col = 40;
  TestDescriptor bench = described("bench::\"copy\"").kept();
  bench.ignore = true;
  bench.ignore_message = "needs\tquiet";
  VESK_CHECK(formatter.begin_listing().ok());
  VESK_CHECK(formatter.list_test(registered, "test").ok());
  VESK_CHECK(formatter.list_test(bench, "benchmark").ok());
  ListingTally tally;
  tally.tests = 1;
  tally.benchmarks = 1;
  tally.ignored = 1;
  VESK_CHECK(formatter.end_listing(tally).ok());
  vesk::expect_eq(
      out.text(),
      "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
      "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": "
      "\"tests::amp_block_layouts_are_bijections\", \"ignore\": false, \"ignore_message\": "
      "\"\", \"source_path\": \"src/bin/vesk-gemm-e2e.cpp\", \"start_line\": 487, "
      "\"start_col\": 8, \"end_line\": 487, \"end_col\": 40 }\n"
      "{ \"type\": \"benchmark\", \"event\": \"discovered\", \"name\": "
      "\"bench::\\\"copy\\\"\", \"ignore\": true, \"ignore_message\": \"needs\\tquiet\", "
      "\"source_path\": \"\", \"start_line\": 0, \"start_col\": 0, \"end_line\": 0, "
      "\"end_col\": 0 }\n"
      "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 1, "
      "\"total\": 2, \"ignored\": 1 }\n");
  expect_jq_accepts_every_line(out.text());
}

// One write per line: a sink that fails after one write leaves the first line whole, no piece of
// the second, and the error reaches the caller.
VESK_TEST(each_line_is_one_write_and_errors_return) {
  auto sink = std::make_unique<StringSink>();
  StringSink& out = *sink;
  JsonReport formatter(std::move(sink));
  // The limit is set before anything is written. begin_run uses up the one permitted write, so
  // test_starting is the first call to fail; a formatter that wrote a line in pieces would leave
  // part of the first line here.
  out.fail_after(1, IoError{"Broken pipe (os error 32)"});
  VESK_CHECK(formatter.begin_run(1, 5).ok());
  const Status starting = formatter.test_starting(described("t").kept());
  VESK_CHECK(!starting.ok());
  vesk::expect_eq(starting.error().description, "Broken pipe (os error 32)");
  // Closing the run on a broken sink must report the error too, not a success value.
  const IoResult<bool> end = formatter.end_run(RunTally{});
  VESK_EXPECT(!end.ok());
  vesk::expect_eq(
      out.text(),
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1, \"shuffle_seed\": "
      "5 }\n");
}

}  // namespace
}  // namespace json_report
