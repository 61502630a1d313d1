// The pretty report, driven through the console's event handling with a string sink.
#include "runner/formatters/pretty_report.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "runner/console/console.hpp"
#include "tests/support/described.hpp"

namespace pretty_report {
namespace {

using namespace vesk;
using namespace vesk::runner;

using test_support::described;

using std::chrono::milliseconds;
using std::chrono::seconds;

// Drives the human-readable formatter with an in-memory sink and compares the complete text, blank
// lines included. sequential_run builds the event list, pretty plays it through the console's
// event handling with a tally and ends the run, and some tests alter the list in between. Partial
// lines, padding, the long-running warning and listings are tested by calling the formatter
// directly. A sink that poses as a terminal records colours as <c N> marks, which lets colour be
// compared as plain text.
constexpr const char* registered_name = "tests::amp_block_layouts_are_bijections";

// Builds the event a completed test sends. Without a duration no time follows the result word,
// even where times are switched on.
event::TestFinished finished(TestDescriptor desc, TestOutcome outcome, std::string output = {},
                             std::optional<std::chrono::nanoseconds> duration = {}) {
  return {TestCompletion{0, test_support::kept(std::move(desc)), std::move(outcome), duration,
                         std::move(output)}};
}

/// The events of a run in which every test starts, then finishes, in the given order.
std::vector<RunEvent> sequential_run(std::uint64_t filtered,
                                     std::vector<event::TestFinished> results) {
  // Fixed layout: the filtered count is at index 0, the run start at 1, and from 2 on each test
  // takes a pair of start and result. Tests below rely on these positions when they change or
  // insert events.
  std::vector<RunEvent> events{event::FilteredOut{filtered},
                               event::RunStart{results.size(), std::nullopt}};
  for (event::TestFinished& result : results) {
    // The start event has to take the descriptor before the next line moves the whole result away.
    events.emplace_back(event::TestStarting{result.completion.desc});
    events.emplace_back(std::move(result));
  }
  return events;
}

// These defaults stand for a run on several threads, where a test's name is written together with
// its result. The 10 ms run time prints as "finished in 0.01s"; nullopt drops that ending from the
// summary.
struct Settings {
  bool colored = false;
  bool fake_terminal = false;
  bool multithreaded = true;
  std::optional<TimeOptions> time_options{};
  bool show_output = false;
  std::optional<RunDuration> exec_time = RunDuration{milliseconds(10)};
};

struct Report {
  std::string text;
  bool success = false;
};

Report pretty(const std::vector<RunEvent>& events, const Settings& settings = {}) {
  // The reference is taken before the sink moves into the formatter and stays usable while the
  // formatter lives.
  auto sink = std::make_unique<StringSink>(settings.fake_terminal);
  const StringSink& out = *sink;
  PrettyReport formatter(std::move(sink), {.colored = settings.colored,
                                           .multithreaded = settings.multithreaded,
                                           .time_options = settings.time_options});
  RunTally tally;
  tally.show_output = settings.show_output;
  for (const RunEvent& event : events) {
    // The tally is filled by the same calls that drive the formatter, and end_run draws the
    // summary from it, so the events must be applied in order and before the end.
    VESK_EXPECT(apply_run_event(event, formatter, tally).ok());
  }
  tally.exec_time = settings.exec_time;
  const IoResult<bool> result = formatter.end_run(tally);
  VESK_EXPECT(result.ok());
  // The text is taken out before the formatter, and the sink with it, is destroyed. A failed
  // end_run counts as an unsuccessful run, and its value is not read.
  return {out.text(), result.ok() && result.value()};
}

VESK_TEST(passing_run_with_several_threads) {
  const Report report = pretty(
      sequential_run(0, {finished(described(registered_name).kept(), TestOutcome::passed())}));
  vesk::expect_eq(report.text,
                  "\nrunning 1 test\n"
                  "test tests::amp_block_layouts_are_bijections ... ok\n"
                  "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
                  "finished in 0.01s\n\n");
  VESK_EXPECT(report.success);
}

// With default settings the name goes out when the test starts, without a line feed, so that a
// reader sees what is running. The result then completes the same line: test_finished adds just
// "ok" and the line feed and must not repeat the name.
VESK_TEST(single_thread_writes_the_name_before_the_test_runs) {
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  PrettyReport formatter(std::move(sink), ReportSettings{});
  VESK_CHECK(formatter.begin_run(1, std::nullopt).ok());
  VESK_CHECK(formatter.test_starting(described(registered_name).kept()).ok());
  vesk::expect_eq(out.text(),
                  "\nrunning 1 test\ntest tests::amp_block_layouts_are_bijections ... ");
  RunTally tally;
  VESK_CHECK(formatter
                 .test_finished(described(registered_name).kept(), TestOutcome::passed(),
                                std::nullopt, "", tally)
                 .ok());
  vesk::expect_eq(out.text(),
                  "\nrunning 1 test\ntest tests::amp_block_layouts_are_bijections ... ok\n");
}

// The noun follows the count: "1 test", but "0 tests" and "2 tests". An empty run still counts as
// a success.
VESK_TEST(counts_in_the_run_line_and_summary) {
  const Report none = pretty(sequential_run(1, {}), {.exec_time = std::nullopt});
  vesk::expect_eq(
      none.text,
      "\nrunning 0 tests\n"
      "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out\n\n");
  VESK_EXPECT(none.success);

  std::vector<RunEvent> two =
      sequential_run(0, {finished(described("a").kept(), TestOutcome::passed()),
                         finished(described("b").kept(), TestOutcome::ignored())});
  // Index 1 is the run start in the layout of sequential_run; if that order changed, std::get
  // would throw. The seed is the largest 64-bit value, to show that no digit is lost.
  std::get<event::RunStart>(two[1]).shuffle_seed = 18446744073709551615ULL;
  vesk::expect_eq(pretty(two).text,
                  "\nrunning 2 tests (shuffle seed: 18446744073709551615)\n"
                  "test a ... ok\n"
                  "test b ... ignored\n"
                  "\ntest result: ok. 1 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; "
                  "finished in 0.01s\n\n");
}

// Five tests cover the mode texts and the result words. compile_fail also has compile_only set,
// and the expected text shows that "compile fail" takes precedence over "compile".
VESK_TEST(result_words_and_mode_texts) {
  TestDescriptor ignored_with_reason = described("ignored_with_reason").kept();
  ignored_with_reason.ignore = true;
  ignored_with_reason.ignore_message = "slow";
  TestDescriptor should_panic = described("should_panic").kept();
  should_panic.expected_failure = ExpectedFailure::with_message("boom");
  TestDescriptor compile_fail = described("compile_fail").kept();
  compile_fail.expects_compile_failure = true;
  compile_fail.compile_only = true;
  TestDescriptor compile = described("compile").kept();
  compile.compile_only = true;
  BenchmarkSamples samples;
  // The bench line shows the median with a thousands separator, 1,234.50, and max minus min as the
  // spread: 3 - 1 = 2.00.
  samples.ns_iter_summ = {.sum = 0, .min = 1, .max = 3, .mean = 0, .median = 1234.5};

  const Report report = pretty(
      sequential_run(
          0, {finished(ignored_with_reason, TestOutcome::ignored()),
              finished(should_panic, TestOutcome::failed_with("test did not panic as expected")),
              finished(compile_fail, TestOutcome::failed()),
              finished(compile, TestOutcome::timed_out()),
              finished(described("bench").kept(), TestOutcome::benchmarked(samples))}),
      {.exec_time = std::nullopt});
  // The timed-out test is kept out of the ordinary failure list and gets sections of its own, yet
  // the summary counts it: two failures and one timeout make "3 failed". compile_fail has neither
  // output nor message, so its name is listed without an output block.
  vesk::expect_eq(
      report.text,
      "\nrunning 5 tests\n"
      "test ignored_with_reason ... ignored, slow\n"
      "test should_panic - should panic ... FAILED\n"
      "test compile_fail - compile fail ... FAILED\n"
      "test compile - compile ... FAILED (time limit exceeded)\n"
      "test bench ... bench:       1,234.50 ns/iter (+/- 2.00)\n"
      "\nfailures:\n"
      "\n---- should_panic stdout ----\nnote: test did not panic as expected\n"
      "\nfailures:\n    compile_fail\n    should_panic\n"
      "\nfailures (time limit exceeded):\n"
      "\nfailures (time limit exceeded):\n    compile\n"
      "\ntest result: FAILED. 0 passed; 3 failed; 1 ignored; 1 measured; 0 filtered out\n\n");
  VESK_EXPECT(!report.success);
}

// Two orders meet here. Output blocks follow completion, zeta before mid, while the closing list
// of names is sorted: alpha, mid, zeta. alpha printed nothing and so has no block.
VESK_TEST(failure_section_shows_captured_output_in_completion_order) {
  const std::string report_text =
      "\nthread 'tests::zeta' (4242) panicked at src/bin/tests.cpp:10:5:\n"
      "assertion `left == right` failed\n  left: 1\n right: 2\n"
      "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";
  // zeta's output starts with an invalid byte, expected back as U+FFFD. mid has both output and a
  // message from its outcome; the message follows the output as a note.
  const Report report = pretty(sequential_run(
      0, {finished(described("tests::zeta").kept(), TestOutcome::failed(),
                   "printed\xff\n" + report_text),
          finished(described("tests::alpha").kept(), TestOutcome::failed()),
          finished(described("tests::mid").kept(),
                   TestOutcome::failed_with("panicked after reporting success"), "out\n")}));
  vesk::expect_eq(
      report.text,
      "\nrunning 3 tests\n"
      "test tests::zeta ... FAILED\n"
      "test tests::alpha ... FAILED\n"
      "test tests::mid ... FAILED\n"
      "\nfailures:\n"
      "\n---- tests::zeta stdout ----\nprinted\xEF\xBF\xBD\n" +
          report_text +
          "\n---- tests::mid stdout ----\nout\nnote: panicked after reporting success\n"
          "\nfailures:\n    tests::alpha\n    tests::mid\n    tests::zeta\n"
          "\ntest result: FAILED. 0 passed; 3 failed; 0 ignored; 0 measured; 0 filtered "
          "out; finished in 0.01s\n\n");
  VESK_EXPECT(!report.success);
}

// A raw name and the form the report must show. The NUL row passes its length, 6 + 1 + 3 + 1 = 11,
// because a plain C string would stop at the NUL.
struct ControlName {
  std::string name;
  std::string shown;
};

// A name's control characters reach no terminal: each is escaped visibly, as the quoted form
// writes it, wherever the report names the test. Letters outside ASCII and backslashes stay.
const std::vector control_names{
    vesk::case_of("escape_sequence", ControlName{"t::\x1b[2Jcleared", "t::\\u{1b}[2Jcleared"}),
    vesk::case_of("line_end", ControlName{"t::two\nlines", "t::two\\nlines"}),
    vesk::case_of("carriage_return_and_tab",
                  ControlName{"t::back\rover\tthere", "t::back\\rover\\tthere"}),
    vesk::case_of("nul_and_delete",
                  ControlName{std::string("t::nul\0del\x7f", 11), "t::nul\\0del\\u{7f}"}),
    vesk::case_of("bell_and_unit_separator", ControlName{"t::\a\x1f", "t::\\u{07}\\u{1f}"}),
    vesk::case_of("unchanged",
                  ControlName{"t::caf\xC3\xA9 back\\slash", "t::caf\xC3\xA9 back\\slash"}),
};

// The test fails and has output, so that its name appears in three places: the result line, the
// heading of the output block and the list of failures.
VESK_TEST_EACH(control_characters_of_names_are_escaped_visibly, control_names, c) {
  const Report report = pretty(
      sequential_run(0, {finished(described(c.name).kept(), TestOutcome::failed(), "out\n")}));
  // An output block is the captured text plus one line feed. As "out\n" already ends with one, a
  // blank line is left before the gap that precedes the next heading.
  vesk::expect_eq(report.text, "\nrunning 1 test\ntest " + c.shown +
                                   " ... FAILED\n\nfailures:\n\n---- " + c.shown +
                                   " stdout ----\nout\n\n\nfailures:\n    " + c.shown +
                                   "\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 "
                                   "measured; 0 filtered out; finished in 0.01s\n\n");
}

// With show_output both success headings are written even if nothing passed. The ignored test did
// print "x", but it is no success, so its output stays out.
VESK_TEST(show_output_writes_successes_even_without_passes) {
  const Report none =
      pretty(sequential_run(0, {finished(described("i").kept(), TestOutcome::ignored(), "x")}),
             {.show_output = true, .exec_time = std::nullopt});
  vesk::expect_eq(
      none.text,
      "\nrunning 1 test\ntest i ... ignored\n"
      "\nsuccesses:\n\nsuccesses:\n"
      "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out\n\n");

  // b finishes first and has output, a has none. One block is expected, for b, and a sorted list
  // of both names. Since "hi" has no line feed of its own, the one added after the text just ends
  // the line.
  const Report some =
      pretty(sequential_run(0, {finished(described("b").kept(), TestOutcome::passed(), "hi"),
                                finished(described("a").kept(), TestOutcome::passed())}),
             {.show_output = true, .exec_time = std::nullopt});
  vesk::expect_eq(
      some.text,
      "\nrunning 2 tests\ntest b ... ok\ntest a ... ok\n"
      "\nsuccesses:\n\n---- b stdout ----\nhi\n\nsuccesses:\n    a\n    b\n"
      "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

// Colours depend on the kind of test: 50 ms is already worth a warning for a unit test, while a
// test of the kind described() gives stays unmarked at 59.999 s, turns yellow (3) at 61 s and red
// (1) at 120 s. Durations are shown in seconds with three decimals.
VESK_TEST(duration_colours_follow_the_limits_of_the_test_kind) {
  TestDescriptor unit = described("unit").kept();
  unit.test_kind = TestKind::Unit;
  // The last test has no duration, so it shows no time although times are switched on.
  const auto events = sequential_run(
      0, {finished(described("fast").kept(), TestOutcome::passed(), "", milliseconds(59'999)),
          finished(described("warn").kept(), TestOutcome::passed(), "", seconds(61)),
          finished(described("critical").kept(), TestOutcome::passed(), "", seconds(120)),
          finished(unit, TestOutcome::passed(), "", milliseconds(50)),
          finished(described("untimed").kept(), TestOutcome::passed())});
  const std::string summary =
      "\ntest result: <c 2>ok</c>. 5 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n";
  // A coloured time takes the space in front of it into its mark; an unmarked one is written as
  // plain text after the result word.
  vesk::expect_eq(pretty(events, {.colored = true,
                                  .fake_terminal = true,
                                  .time_options = TimeOptions{},
                                  .exec_time = std::nullopt})
                      .text,
                  "\nrunning 5 tests\n"
                  "test fast ... <c 2>ok</c> <59.999s>\n"
                  "test warn ... <c 2>ok</c><c 3> <61.000s></c>\n"
                  "test critical ... <c 2>ok</c><c 1> <120.000s></c>\n"
                  "test unit ... <c 2>ok</c><c 3> <0.050s></c>\n"
                  "test untimed ... <c 2>ok</c>\n" +
                      summary);
  // The same run without colour, and on a sink that is no terminal: all plain.
  const std::string plain =
      "\nrunning 5 tests\n"
      "test fast ... ok <59.999s>\n"
      "test warn ... ok <61.000s>\n"
      "test critical ... ok <120.000s>\n"
      "test unit ... ok <0.050s>\n"
      "test untimed ... ok\n"
      "\ntest result: ok. 5 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n";
  // Colour needs both the setting and a terminal. Here the setting is missing, in the next run the
  // terminal, and both must give the same plain text, times included.
  vesk::expect_eq(pretty(events, {.colored = false,
                                  .fake_terminal = true,
                                  .time_options = TimeOptions{},
                                  .exec_time = std::nullopt})
                      .text,
                  plain);
  vesk::expect_eq(pretty(events, {.colored = true,
                                  .fake_terminal = false,
                                  .time_options = TimeOptions{},
                                  .exec_time = std::nullopt})
                      .text,
                  plain);
}

// Covers the colour of each result word: green (2) for ok, red (1) for failures, yellow (3) for
// ignored, cyan (6) for bench. The mark takes in the reason of an ignored test and the timeout
// text, but not the figures of a benchmark.
VESK_TEST(running_long_and_coloured_words) {
  TestDescriptor reason = described("r").kept();
  reason.ignore_message = "why";
  BenchmarkSamples samples;
  const std::vector<RunEvent> run =
      sequential_run(0, {finished(described("p").kept(), TestOutcome::passed()),
                         finished(described("f").kept(), TestOutcome::failed()),
                         finished(reason, TestOutcome::ignored()),
                         finished(described("b").kept(), TestOutcome::benchmarked(samples)),
                         finished(described("t").kept(), TestOutcome::timed_out())});
  // The warning comes while p runs; with several threads its name waits for the result.
  std::vector<RunEvent> events(run.begin(), run.begin() + 3);
  // The three events copied so far are the filtered count, the run start and the start of p, so
  // the warning falls between p's start and its result.
  events.emplace_back(event::TestTimeout{described("p").kept()});
  // The rest continues from the same offset, so no event is lost or repeated.
  events.insert(events.end(), run.begin() + 3, run.end());
  // Neither f nor t printed anything, so their sections go straight from the heading to the list
  // of names. Both count as failed, which makes "2 failed".
  vesk::expect_eq(
      pretty(events, {.colored = true, .fake_terminal = true, .exec_time = std::nullopt}).text,
      "\nrunning 5 tests\n"
      "test p has been running for over 60 seconds\n"
      "test p ... <c 2>ok</c>\n"
      "test f ... <c 1>FAILED</c>\n"
      "test r ... <c 3>ignored, why</c>\n"
      "test b ... <c 6>bench</c>:           0.00 ns/iter (+/- 0.00)\n"
      "test t ... <c 1>FAILED (time limit exceeded)</c>\n"
      "\nfailures:\n\nfailures:\n    f\n"
      "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    t\n"
      "\ntest result: <c 1>FAILED</c>. 1 passed; 2 failed; 1 ignored; 1 measured; 0 "
      "filtered out\n\n");
}

// The width is 8, so the benchmark's one-letter name gets 7 spaces of padding before the usual "
// ... ". The name t is not right-padded and stays as it is, and so does the benchmark's own name
// in the warning, where no column has to line up.
VESK_TEST(pads_only_benchmark_names) {
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  PrettyReport formatter(std::move(sink), {.name_width = 8});
  TestDescriptor bench = described("b").kept();
  bench.name_alignment = NameAlignment::RightPadded;
  // No result is ever reported, so the starts leave their lines open and all three texts are
  // expected on one line.
  VESK_CHECK(formatter.test_starting(bench).ok());
  VESK_CHECK(formatter.test_starting(described("t").kept()).ok());
  VESK_CHECK(formatter.test_running_long(bench).ok());
  vesk::expect_eq(out.text(),
                  "test b        ... test t ... test b has been running for over 60 seconds\n");
}

// A delay and the words the warning must use for it.
struct Delay {
  std::chrono::nanoseconds delay;
  const char* text;
};

// The fraction has up to nine digits, with trailing zeros dropped: 20 ns past the hour gives
// 3600.00000002. The singular is used for exactly one second; 0, 0.1 and 1.5 take the plural.
const Delay delays[] = {
    {seconds(60), "60 seconds"},
    {seconds(90), "90 seconds"},
    {seconds(1), "1 second"},
    {milliseconds(1500), "1.5 seconds"},
    {milliseconds(100), "0.1 seconds"},
    {std::chrono::nanoseconds(1), "0.000000001 seconds"},
    {std::chrono::nanoseconds(0), "0 seconds"},
    {seconds(3600) + std::chrono::nanoseconds(20), "3600.00000002 seconds"},
};

// The embedding executable picks the delay; the warning states the one in use, to the nanosecond.
VESK_TEST_EACH(long_running_warning_states_the_delay_of_the_settings, delays, c) {
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  ReportSettings settings;
  settings.long_running_delay = c.delay;
  PrettyReport formatter(std::move(sink), settings);
  VESK_CHECK(formatter.test_running_long(described("a::t").kept()).ok());
  // The warning is a complete line of its own. It is asked for directly, so the test does not wait
  // for the delay.
  vesk::expect_eq(out.text(), "test a::t has been running for over " + std::string(c.text) + "\n");
}

// Names are written as they are listed, followed by a blank line and the counts. The words follow
// the numbers: "1 test" but "0 benchmarks".
VESK_TEST(listing_lists_names_and_counts) {
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  PrettyReport formatter(std::move(sink), ReportSettings{});
  VESK_CHECK(formatter.begin_listing().ok());
  VESK_CHECK(formatter.list_test(described(registered_name).kept(), "test").ok());
  ListingTally tally;
  tally.tests = 1;
  VESK_CHECK(formatter.end_listing(tally).ok());
  vesk::expect_eq(out.text(),
                  "tests::amp_block_layouts_are_bijections: test\n\n1 test, 0 benchmarks\n");

  // An empty listing has no names to set apart, so the counts come without the blank line.
  auto empty_sink = std::make_unique<StringSink>();
  const StringSink& empty_out = *empty_sink;
  PrettyReport empty(std::move(empty_sink), ReportSettings{});
  VESK_CHECK(empty.begin_listing().ok());
  VESK_CHECK(empty.end_listing(ListingTally{}).ok());
  vesk::expect_eq(empty_out.text(), "0 tests, 0 benchmarks\n");

  // The blank line depends on the tally and not on names written: nothing is listed on this
  // formatter, yet counts of 2 and 1 bring the blank line back. This also covers the plural of
  // tests and the singular of benchmark.
  ListingTally many;
  many.tests = 2;
  many.benchmarks = 1;
  auto many_sink = std::make_unique<StringSink>();
  const StringSink& many_out = *many_sink;
  PrettyReport counted(std::move(many_sink), ReportSettings{});
  VESK_CHECK(counted.end_listing(many).ok());
  vesk::expect_eq(many_out.text(), "\n2 tests, 1 benchmark\n");
}

}  // namespace
}  // namespace pretty_report
