// The terse report, driven through the console's event handling with a string sink.
#include "runner/formatters/terse_report.hpp"

#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "runner/console/console.hpp"
#include "tests/support/described.hpp"

namespace terse_report {
namespace {

using namespace vesk;
using namespace vesk::runner;

using test_support::described;

// With the default empty output, a failed test gets no "stdout" section in the report unless its
// outcome carries a message.
event::TestFinished finished(TestDescriptor desc, TestOutcome outcome, std::string output = {}) {
  return {TestCompletion{0, test_support::kept(std::move(desc)), std::move(outcome), std::nullopt,
                         std::move(output)}};
}

/// A run of `count` tests named t0, t1, ...; `outcome_of` gives each one's outcome.
template <class OutcomeOf>
std::vector<RunEvent> numbered_run(std::uint64_t count, OutcomeOf outcome_of) {
  // The tests run strictly one after another here: each start is followed by its own result, and
  // `outcome_of` gets the index that is also in the name.
  std::vector<RunEvent> events{event::FilteredOut{0}, event::RunStart{count, std::nullopt}};
  for (std::uint64_t i = 0; i < count; ++i) {
    const TestDescriptor& desc = described("t" + std::to_string(i)).kept();
    events.emplace_back(event::TestStarting{desc});
    events.emplace_back(finished(desc, outcome_of(i)));
  }
  return events;
}

// The defaults give a plain report for several threads. `show_output` is the one field that goes
// to the tally and not to the formatter's own settings.
struct Settings {
  bool colored = false;
  bool fake_terminal = false;
  bool multithreaded = true;
  std::uint64_t name_width = 0;
  bool show_output = false;
};

// Sends the events through apply_run_event(), which drives the formatter and keeps the tally, then
// ends the run with that tally and returns all the text written.
std::string terse(const std::vector<RunEvent>& events, const Settings& settings = {}) {
  auto sink = std::make_unique<StringSink>(settings.fake_terminal);
  // Taken before the sink is moved into the formatter. Moving the pointer leaves the object where
  // it is, so the reference holds for as long as the formatter lives.
  const StringSink& out = *sink;
  TerseReport formatter(std::move(sink), {.colored = settings.colored,
                                          .name_width = settings.name_width,
                                          .multithreaded = settings.multithreaded});
  RunTally tally;
  tally.show_output = settings.show_output;
  for (const RunEvent& event : events) {
    VESK_EXPECT(apply_run_event(event, formatter, tally).ok());
  }
  const IoResult<bool> result = formatter.end_run(tally);
  VESK_EXPECT(result.ok());
  // end_run() has to answer true exactly when no test failed. Testing ok() first keeps value()
  // from being read on an error.
  vesk::expect_eq(result.ok() && result.value(), tally.failed == 0);
  return out.text();
}

VESK_TEST(progress_note_after_every_87_results) {
  const std::string text = terse(numbered_run(100, [](auto) { return TestOutcome::passed(); }));
  // 100 results are one full line of 87 and a rest of 13. The rest gets no note, and the newline
  // before "test result" closes its line.
  vesk::expect_eq(text, "\nrunning 100 tests\n" + std::string(87, '.') + " 87/100\n" +
                            std::string(13, '.') +
                            "\ntest result: ok. 100 passed; 0 failed; 0 ignored; 0 measured; 0 "
                            "filtered out\n\n");

  const std::string two_lines =
      terse(numbered_run(174, [](auto) { return TestOutcome::ignored(); }));
  // 174 is twice 87, so the last line is full and closed by its own note. The newline before "test
  // result" then shows as an empty line.
  vesk::expect_eq(two_lines,
                  "\nrunning 174 tests\n" + std::string(87, 'i') + " 87/174\n" +
                      std::string(87, 'i') + " 174/174\n" +
                      "\ntest result: ok. 0 passed; 0 failed; 174 ignored; 0 measured; 0 "
                      "filtered out\n\n");
}

VESK_TEST(failure_closes_the_line_and_counts_as_progress) {
  // Three passes, a failure, then 87 passes: the progress note after the failure counts it.
  const std::string text = terse(numbered_run(
      91, [](std::uint64_t i) { return i == 3 ? TestOutcome::failed() : TestOutcome::passed(); }));
  // The note before the failure counts the three dots already on the line, not the failure itself.
  // The next line starts afresh and is full after 87 dots, where the count is 3 + 1 + 87 = 91.
  vesk::expect_eq(text, "\nrunning 91 tests\n... 3/91\nt3 --- FAILED\n" + std::string(87, '.') +
                            " 91/91\n"
                            "\nfailures:\n\nfailures:\n    t3\n"
                            "\ntest result: FAILED. 90 passed; 1 failed; 0 ignored; 0 measured; 0 "
                            "filtered out\n\n");
}

VESK_TEST(first_result_failing_has_no_progress_note) {
  // With no dots on the line there is nothing to close, so each name directly starts a line. The
  // timed-out t1 counts as failed but is missing from the list of names at the end.
  const std::string text = terse(numbered_run(2, [](std::uint64_t i) {
    return i == 0 ? TestOutcome::failed_with("panicked after reporting success")
                  : TestOutcome::timed_out();
  }));
  vesk::expect_eq(
      text,
      "\nrunning 2 tests\nt0 --- FAILED\nt1 --- FAILED\n"
      "\nfailures:\n\n---- t0 stdout ----\nnote: panicked after reporting success\n"
      "\nfailures:\n    t0\n"
      "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

VESK_TEST(only_time_limit_failures_still_write_the_failures_titles) {
  const std::string text = terse(numbered_run(1, [](auto) { return TestOutcome::timed_out(); }));
  // Both titles stand with nothing under them, while the count still says one failed.
  vesk::expect_eq(
      text,
      "\nrunning 1 test\nt0 --- FAILED\n"
      "\nfailures:\n\nfailures:\n"
      "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

VESK_TEST(single_ignored_test_shows_its_message) {
  TestDescriptor desc = described("tests::slow").kept();
  desc.ignore = true;
  desc.ignore_message = "takes an hour";
  // The message line depends on the announced count of 1, which is changed below.
  const std::vector<RunEvent> events{event::FilteredOut{0}, event::RunStart{1, std::nullopt},
                                     event::TestStarting{desc},
                                     finished(desc, TestOutcome::ignored())};
  vesk::expect_eq(terse(events),
                  "\nrunning 1 test\ni"
                  "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out\n\n"
                  "test: tests::slow, ignore_message: takes an hour\n\n");

  // With a second test in the run the line is left out.
  std::vector<RunEvent> two = events;
  // Index 1 is the run's start because the filtered-out event comes first; std::get throws if that
  // order changes.
  std::get<event::RunStart>(two[1]).test_count = 2;
  // The second test has no starting event. Its dot comes from the result alone.
  two.emplace_back(finished(described("other").kept(), TestOutcome::passed()));
  vesk::expect_eq(
      terse(two),
      "\nrunning 2 tests\ni."
      "\ntest result: ok. 1 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out\n\n");
}

VESK_TEST(colours_show_output_and_benchmarks) {
  TestDescriptor bench = described("bench").kept();
  // Padding fills the name up to `name_width`: "bench" has 5 characters, so a width of 7 adds two
  // spaces before the one that precedes the dots.
  bench.name_alignment = NameAlignment::RightPadded;
  BenchmarkSamples samples;
  samples.ns_iter_summ.median = 1234567.891;
  // The spread shown is the maximum minus the minimum. The minimum is left at its default here,
  // which gives 12.50.
  samples.ns_iter_summ.max = 12.5;
  // No filtered-out event is sent, and the summary then shows 0. The benchmark comes last, after
  // the failure has closed the line of dots, so no progress note stands before it.
  const std::vector<RunEvent> events{
      event::RunStart{4, std::nullopt},
      event::TestStarting{described("p").kept()},
      finished(described("p").kept(), TestOutcome::passed(), "said hi"),
      event::TestStarting{described("i").kept()},
      finished(described("i").kept(), TestOutcome::ignored()),
      event::TestStarting{described("f").kept()},
      finished(described("f").kept(), TestOutcome::failed()),
      event::TestStarting{bench},
      finished(bench, TestOutcome::benchmarked(samples))};
  // The same for both thread settings. Only "p" printed something, so only it has an output
  // section, and the successes come before the failures.
  const std::string tail =
      "\nsuccesses:\n\n---- p stdout ----\nsaid hi\n\nsuccesses:\n    p\n"
      "\nfailures:\n\nfailures:\n    f\n"
      "\ntest result: <c 1>FAILED</c>. 1 passed; 1 failed; 1 ignored; 1 measured; 0 filtered "
      "out\n\n";
  // One thread: a benchmark's padded name is written when it starts.
  vesk::expect_eq(terse(events, {.colored = true,
                                 .fake_terminal = true,
                                 .multithreaded = false,
                                 .name_width = 7,
                                 .show_output = true}),
                  "\nrunning 4 tests\n<c 2>.</c><c 3>i</c> 2/4\nf --- <c 1>FAILED</c>\n"
                  "test bench   ... <c 6>bench</c>:   1,234,567.89 ns/iter (+/- 12.50)\n" +
                      tail);
  // Several threads: the name comes with the result.
  vesk::expect_eq(terse(events, {.colored = true,
                                 .fake_terminal = true,
                                 .multithreaded = true,
                                 .name_width = 7,
                                 .show_output = true}),
                  "\nrunning 4 tests\n<c 2>.</c><c 3>i</c> 2/4\nf --- <c 1>FAILED</c>\n"
                  "test bench   ... <c 6>bench</c>:   1,234,567.89 ns/iter (+/- 12.50)\n" +
                      tail);
}

VESK_TEST(never_shows_durations_and_warns_about_long_tests) {
  // The formatter is called directly, without apply_run_event(), so nothing updates the tally and
  // it stays as it was made.
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  TerseReport formatter(std::move(sink), ReportSettings{});
  RunTally tally;
  // The second argument is the shuffle seed, which is added to the first line of the report.
  VESK_CHECK(formatter.begin_run(1, 7).ok());
  VESK_CHECK(formatter.test_starting(described("t").kept()).ok());
  VESK_CHECK(formatter.test_running_long(described("t").kept()).ok());
  VESK_CHECK(formatter
                 .test_finished(described("t").kept(), TestOutcome::passed(),
                                TestDuration{std::chrono::seconds(200)}, "", tally)
                 .ok());
  // The 200 seconds passed with the result must not appear. The text stops right after the dot
  // because the run is not ended.
  vesk::expect_eq(
      out.text(),
      "\nrunning 1 test (shuffle seed: 7)\ntest t has been running for over 60 seconds\n.");
}

VESK_TEST(listing_lists_names_only) {
  auto sink = std::make_unique<StringSink>();
  const StringSink& out = *sink;
  TerseReport formatter(std::move(sink), ReportSettings{});
  // Both counts are set so that a summary would have something to show; the expected text has
  // none.
  ListingTally tally;
  tally.tests = 1;
  tally.benchmarks = 1;
  VESK_CHECK(formatter.begin_listing().ok());
  VESK_CHECK(formatter.list_test(described("tests::a").kept(), "test").ok());
  VESK_CHECK(formatter.list_test(described("benches::b").kept(), "benchmark").ok());
  VESK_CHECK(formatter.end_listing(tally).ok());
  vesk::expect_eq(out.text(), "tests::a: test\nbenches::b: benchmark\n");
}

}  // namespace
}  // namespace terse_report
