// The console driver: event handling, the tally, the result log, listing and whole runs.
#include "runner/console/console.hpp"
#include "runner/console/tally.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "runner/formatters/pretty_report.hpp"
#include "tests/support/described.hpp"

namespace console {
namespace {

using namespace vesk;
using namespace vesk::runner;

using test_support::described;

// Builds the completion an event carries, with the first field fixed at 0. A case that passes no
// output or duration gets empty output and no duration, which the log and the recording formatter
// treat as "no time to show".
TestCompletion completion(TestDescriptor desc, TestOutcome outcome, std::string output = {},
                          std::optional<std::chrono::nanoseconds> duration = {}) {
  return TestCompletion{0, test_support::kept(std::move(desc)), std::move(outcome), duration,
                        std::move(output)};
}

/// Writes into a string the test keeps, since the console drops its sink when it returns.
class OutsideSink final : public ReportSink {
 public:
  // `failing_write` is the zero-based index of the first write that fails: with 2, writes 0 and 1
  // succeed and the third is refused. Left out, every write succeeds.
  explicit OutsideSink(std::string* text, std::optional<std::size_t> failing_write = {})
      : text_(text), failing_write_(failing_write) {}

 private:
  Status write_impl(std::string_view bytes) override {
    // The count moves only when a failing write was asked for, since the left side of the && is
    // tested first. Once the limit is reached each later write fails as well, and a refused write
    // adds nothing to the text.
    if (failing_write_ && writes_++ >= *failing_write_) return IoError::from_errno(EPIPE);
    text_->append(bytes);
    return ok_status();
  }

  // Not owned: the string must outlive the sink, so the tests declare it before the call that
  // takes the sink.
  std::string* text_;
  std::optional<std::size_t> failing_write_;
  std::size_t writes_ = 0;
};

/// Records each formatter call with the tally counters it saw.
class RecordingFormatter final : public ReportFormatter {
 public:
  // One line per call in the order received, so a test can compare the whole sequence at once.
  std::vector<std::string> calls;

  // A run without a seed is recorded as "-", so that it can't be mistaken for a seed of 0.
  Status begin_run(std::uint64_t count, std::optional<std::uint64_t> seed) override {
    return record("begin_run " + std::to_string(count) + " " +
                  (seed ? std::to_string(*seed) : "-"));
  }
  Status test_starting(const TestDescriptor& desc) override {
    return record("test_starting " + desc.name);
  }
  Status test_running_long(const TestDescriptor& desc) override {
    return record("test_running_long " + desc.name);
  }
  // The counters are copied into the text at the time of the call. This is what lets a test see
  // whether the tally was updated before or after the formatter was told.
  Status test_finished(const TestDescriptor& desc, const TestOutcome&,
                       std::optional<TestDuration> duration, const runtime::CapturedOutput& output,
                       const RunTally& tally) override {
    return record("test_finished " + desc.name + " [" + std::string(output) + "] " +
                  (duration ? duration->to_string() : "-") + " passed=" +
                  std::to_string(tally.passed) + " failed=" + std::to_string(tally.failed));
  }
  // Appends directly instead of through `record`, because it must return the run's verdict, true
  // when nothing failed, and not a plain status.
  IoResult<bool> end_run(const RunTally& tally) override {
    calls.emplace_back("end_run");
    return tally.failed == 0;
  }

 private:
  // Reports success in every case, so an error seen by a test that uses this formatter comes from
  // somewhere else, such as the log sink.
  Status record(std::string call) {
    calls.push_back(std::move(call));
    return ok_status();
  }
};

VESK_TEST(apply_run_event_calls_the_formatter_with_the_tally_before_each_test) {
  RecordingFormatter formatter;
  RunTally tally;
  // The filtered-out event comes first and has no formatter call in the expected list: it shows
  // only in the tally. The two finished events differ in outcome and in having a duration, so both
  // forms of the recorded line are covered.
  const std::vector<RunEvent> events{
      event::FilteredOut{3},
      event::RunStart{2, 99},
      event::TestStarting{described("a").kept()},
      event::TestTimeout{described("a").kept()},
      event::TestFinished{completion(described("a").kept(), TestOutcome::passed(), "out")},
      event::TestStarting{described("b").kept()},
      event::TestFinished{
          completion(described("b").kept(), TestOutcome::failed(), "", std::chrono::seconds(2))},
  };
  for (const RunEvent& event : events) VESK_CHECK(apply_run_event(event, formatter, tally).ok());
  // Test a passed, yet its own line says passed=0, and the 1 appears only on b's line. Likewise
  // b's failure is missing from its line: the formatter is called first and the completion is
  // counted afterwards.
  vesk::expect_eq(formatter.calls, (std::vector<std::string>{
                                       "begin_run 2 99",
                                       "test_starting a",
                                       "test_running_long a",
                                       "test_finished a [out] - passed=0 failed=0",
                                       "test_starting b",
                                       "test_finished b [] 2.000s passed=1 failed=0",
                                   }));
  vesk::expect_eq(tally.filtered_out, 3U);
  vesk::expect_eq(tally.total, 2U);
  // Both completions are counted once the last event has been applied, including b's failure,
  // which no formatter call saw.
  vesk::expect_eq(tally.passed, 1U);
  vesk::expect_eq(tally.failed, 1U);
}

VESK_TEST(tally_completion_counts_and_lists_each_outcome) {
  RunTally tally;
  // Without this the passing test would be counted but not listed in `successes`; the next test
  // checks both settings.
  tally.show_output = true;
  tally_completion(tally, completion(described("p").kept(), TestOutcome::passed(), "p-out"));
  tally_completion(tally, completion(described("f").kept(), TestOutcome::failed(), "f-out"));
  // The message of a failure is appended to its captured output as a "note: " line. The output
  // here already ends in a newline, and the expected text "m-out\nnote: why\nnot" has no blank
  // line between the two.
  tally_completion(
      tally, completion(described("m").kept(), TestOutcome::failed_with("why\nnot"), "m-out\n"));
  tally_completion(tally, completion(described("i").kept(), TestOutcome::ignored()));
  tally_completion(tally, completion(described("b").kept(), TestOutcome::benchmarked({})));
  tally_completion(tally, completion(described("t").kept(), TestOutcome::timed_out(), "t-out"));
  vesk::expect_eq(tally.passed, 1U);
  // Three failures are f, m and t: a timeout counts as failed although it is listed apart from the
  // others.
  vesk::expect_eq(tally.failed, 3U);
  vesk::expect_eq(tally.ignored, 1U);
  vesk::expect_eq(tally.measured, 1U);
  vesk::expect_eq(tally.successes, (std::vector<TestWithOutput>{{described("p").kept(), "p-out"}}));
  vesk::expect_eq(tally.failures,
                  (std::vector<TestWithOutput>{{described("f").kept(), "f-out"},
                                               {described("m").kept(), "m-out\nnote: why\nnot"}}));
  vesk::expect_eq(tally.ignores, (std::vector<TestWithOutput>{{described("i").kept(), ""}}));
  // The timed-out test is listed here and not in `failures`, which holds just f and m above.
  vesk::expect_eq(tally.time_failures,
                  (std::vector<TestWithOutput>{{described("t").kept(), "t-out"}}));
}

VESK_TEST(tally_completion_passing_tests_are_kept_only_when_successes_are_shown) {
  // The setting governs only the list of passing tests. The passed count and the failure with its
  // output must come out the same in both rounds.
  for (const bool show_output : {false, true}) {
    RunTally tally;
    tally.show_output = show_output;
    tally_completion(tally, completion(described("p").kept(), TestOutcome::passed(), "p-out"));
    tally_completion(tally, completion(described("f").kept(), TestOutcome::failed(), "f-out"));
    vesk::expect_eq(tally.passed, 1U);
    const std::vector<TestWithOutput> kept =
        show_output ? std::vector<TestWithOutput>{{described("p").kept(), "p-out"}}
                    : std::vector<TestWithOutput>{};
    vesk::expect_eq(tally.successes, kept);
    vesk::expect_eq(tally.failures,
                    (std::vector<TestWithOutput>{{described("f").kept(), "f-out"}}));
  }
}

VESK_TEST(log_completion_one_line_per_result) {
  TestDescriptor reason = described("r").kept();
  reason.ignore_message = "later";
  // Only the median and the maximum are set. The log rounds the median 1234567.891 to two decimals
  // and groups its digits, giving 1,234,567.89, and 12.5 is padded to 12.50.
  BenchmarkSamples samples;
  samples.ns_iter_summ.median = 1234567.891;
  samples.ns_iter_summ.max = 12.5;
  const TestCompletion completions[] = {
      completion(described("tests::amp_block_layouts_are_bijections").kept(),
                 TestOutcome::passed()),
      completion(described("timed").kept(), TestOutcome::passed(), "",
                 std::chrono::milliseconds(1500)),
      completion(described("f").kept(), TestOutcome::failed(), "not logged"),
      completion(described("m").kept(), TestOutcome::failed_with("test did not panic as expected")),
      completion(described("i").kept(), TestOutcome::ignored()),
      completion(reason, TestOutcome::ignored()),
      completion(described("b").kept(), TestOutcome::benchmarked(samples)),
      completion(described("t").kept(), TestOutcome::timed_out(), "", std::chrono::seconds(121)),
  };
  RunTally tally;
  tally.show_times = true;
  auto log = std::make_unique<StringSink>(true);
  // The reference is taken before the pointer is moved into the tally. Moving a unique_ptr leaves
  // the sink where it is, so the reference holds for as long as the tally keeps that sink.
  const StringSink& text = *log;
  tally.log_sink = std::move(log);
  for (const TestCompletion& c : completions) VESK_CHECK(log_completion(tally, c).ok());
  // Each line has the result, then any message, then the name, and a time only if the completion
  // carries one: 1500 ms becomes <1.500s>. Captured output stays out of the log, as the line for f
  // shows.
  vesk::expect_eq(text.text(),
                  "ok tests::amp_block_layouts_are_bijections\n"
                  "ok timed <1.500s>\n"
                  "failed f\n"
                  "failed: test did not panic as expected m\n"
                  "ignored i\n"
                  "ignored: later r\n"
                  "  1,234,567.89 ns/iter (+/- 12.50) b\n"
                  "failed (time limit exceeded) t <121.000s>\n");
}

VESK_TEST(log_completion_write_error_stops_the_line_and_the_event) {
  RunTally tally;
  auto log = std::make_unique<StringSink>();
  StringSink& text = *log;
  tally.log_sink = std::move(log);
  // One write is let through and the next returns this error, so the failure falls in the middle
  // of a line.
  text.fail_after(1, IoError{"log gone"});
  RecordingFormatter formatter;
  const Status status =
      apply_run_event(event::TestFinished{completion(described("a").kept(), TestOutcome::passed(),
                                                     "", std::chrono::seconds(1))},
                      formatter, tally);
  VESK_CHECK(!status.ok());
  vesk::expect_eq(status.error().description, "log gone");
  vesk::expect_eq(text.text(), "ok a");  // the first of the line's three pieces
  // The log is written before the formatter is called and before the completion is counted, so a
  // log error leaves both untouched: no call is recorded and the passed count stays 0.
  VESK_EXPECT(formatter.calls.empty());
  vesk::expect_eq(tally.passed, 0U);
}

TestFnOutcome passing_body() {
  return TestFnOutcome::success();
}
// The failure message must not reach the report or the log in the whole-run test below, which
// expects neither to contain "broken".
TestFnOutcome failing_body() {
  return TestFnOutcome::failed("broken");
}

/// A registered list: entries are kept alive by the fixture, the span points at them.
class Registered {
 public:
  // Each entry has its own allocation, so the raw pointer taken here stays good when `entries_`
  // grows or the owning pointer is moved into it.
  void add(std::string name, TestFunction body, bool ignore = false) {
    auto entry = std::make_unique<RegisteredTest>();
    entry->desc = described(std::move(name)).kept();
    entry->desc.ignore = ignore;
    entry->body = body;
    pointers_.push_back(entry.get());
    entries_.push_back(std::move(entry));
  }
  // Views `pointers_` directly. Add every test first: a later `add` can reallocate the vector and
  // leave an earlier span dangling.
  [[nodiscard]] std::span<const RegisteredTest* const> span() const { return pointers_; }

 private:
  std::vector<std::unique_ptr<RegisteredTest>> entries_;
  std::vector<const RegisteredTest*> pointers_;
};

// The process id keeps test processes that run at the same time apart. Within one process the name
// alone must be unique, and the test that uses the file removes it.
std::filesystem::path temp_path(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("vesk-console-" + std::to_string(::getpid()) + "-" + name);
}

// A file that can't be opened reads as empty text, so a log that was not written shows up as a
// mismatch with the expected lines and not as an error here.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

VESK_TEST(list_console_lists_selected_tests_and_logs_them) {
  Registered tests;
  tests.add("tests::amp_block_layouts_are_bijections", passing_body);
  tests.add("tests::other", passing_body, true);
  RunOptions options;
  // The filter matches part of a name: "amp" selects the first test and leaves out tests::other,
  // both in the listing and in the log.
  options.filters = {"amp"};
  options.log_file = temp_path("list.log").string();
  std::string out;
  VESK_CHECK(list_console(options, tests.span(), std::make_unique<OutsideSink>(&out)).ok());
  vesk::expect_eq(out, "tests::amp_block_layouts_are_bijections: test\n\n1 test, 0 benchmarks\n");
  vesk::expect_eq(read_file(*options.log_file), "test tests::amp_block_layouts_are_bijections\n");
  std::filesystem::remove(*options.log_file);

  options.format = "terse";
  // The log was removed above and these listings don't check one. Keeping the path would have the
  // next call write the file again and leave it behind.
  options.log_file.reset();
  std::string terse_out;
  VESK_CHECK(list_console(options, tests.span(), std::make_unique<OutsideSink>(&terse_out)).ok());
  vesk::expect_eq(terse_out, "tests::amp_block_layouts_are_bijections: test\n");

  // With nothing selected, the count line stands alone, without the blank line that separates it
  // from the names in the first listing.
  options.format = "junit";
  options.filters = {"nothing matches"};
  std::string empty_out;
  VESK_CHECK(list_console(options, tests.span(), std::make_unique<OutsideSink>(&empty_out)).ok());
  vesk::expect_eq(empty_out, "0 tests, 0 benchmarks\n");
}

VESK_TEST(consoles_log_file_that_cannot_be_created_ends_before_any_output) {
  Registered tests;
  tests.add("t", passing_body);
  RunOptions options;
  // The parent directory doesn't exist, so opening the log fails with ENOENT. Both consoles must
  // report that error before they write anything, which the empty texts below confirm.
  options.log_file = "/nonexistent-dir/log.txt";
  options.thread_count = 1;
  std::string list_out;
  const Status listed =
      list_console(options, tests.span(), std::make_unique<OutsideSink>(&list_out));
  VESK_CHECK(!listed.ok());
  vesk::expect_eq(listed.error().description, "No such file or directory (os error 2)");
  vesk::expect_eq(list_out, "");

  std::string run_out;
  const IoResult<bool> ran =
      run_console(options, tests.span(), std::make_unique<OutsideSink>(&run_out));
  VESK_CHECK(!ran.ok());
  vesk::expect_eq(ran.error().description, "No such file or directory (os error 2)");
  vesk::expect_eq(run_out, "");
}

/// The run time is the only variable part of a report: "finished in 0.00s" becomes
/// "finished in T".
std::string without_run_time(std::string text) {
  const std::string marker = "finished in ";
  const std::size_t start = text.find(marker);
  if (start == std::string::npos) return text;
  // In "finished in 0.00s" this is the index of the first 0, and `end` becomes the index of the
  // "s" after the number.
  const std::size_t digits = start + marker.size();
  const std::size_t end = text.find('s', digits);
  if (end == std::string::npos) return text;
  const std::string number = text.substr(digits, end - digits);
  const std::size_t point = number.find('.');
  // Takes only a number with exactly two decimals: for "0.00" the size is 4 and the point is at 1,
  // which leaves 3, the point and two digits. Any other form is returned unchanged, so the
  // comparison in the test fails and shows it.
  if (point == std::string::npos || number.size() - point != 3) return text;
  // The + 1 takes in the "s", so "0.00s" as a whole becomes "T".
  return text.replace(digits, end + 1 - digits, "T");
}

// A whole run takes over the process's crash report while it runs, and the run of this executable
// already holds it: the tests that run tests run in processes of their own.
VESK_TEST(run_console_reports_and_logs_a_whole_run, vesk::isolated()) {
  Registered tests;
  tests.add("tests::fails", failing_body);
  tests.add("tests::passes", passing_body);
  tests.add("tests::skipped", passing_body);
  RunOptions options;
  // With one thread the tests run one after another, which fixes the order of the lines in the
  // report and in the log.
  options.thread_count = 1;
  options.skip = {"skipped"};
  // Keeps the failure report out of the section: its thread number and note vary.
  options.no_capture = true;
  options.log_file = temp_path("run.log").string();
  std::string out;
  const IoResult<bool> result =
      run_console(options, tests.span(), std::make_unique<OutsideSink>(&out));
  VESK_CHECK(result.ok());
  // The call succeeded because the run was completed; the value inside is the verdict, false here
  // because one test failed.
  VESK_EXPECT(!result.value());
  // The first "failures:" section is empty because output is not captured, and the second lists
  // the names. The skipped test appears only in the "1 filtered out" count.
  vesk::expect_eq(
      without_run_time(out),
      "\nrunning 2 tests\n"
      "test tests::fails ... FAILED\n"
      "test tests::passes ... ok\n"
      "\nfailures:\n\nfailures:\n    tests::fails\n"
      "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out; "
      "finished in T\n\n");
  vesk::expect_eq(read_file(*options.log_file), "failed tests::fails\nok tests::passes\n");
  std::filesystem::remove(*options.log_file);
}

VESK_TEST(run_console_write_error_ends_the_run_at_once, vesk::isolated()) {
  Registered tests;
  tests.add("a", passing_body);
  tests.add("b", passing_body);
  RunOptions options;
  options.thread_count = 1;
  std::string out;
  const IoResult<bool> result =
      run_console(options, tests.span(), std::make_unique<OutsideSink>(&out, 2));
  VESK_CHECK(!result.ok());
  vesk::expect_eq(result.error().description, "Broken pipe (os error 32)");
  vesk::expect_eq(out, "\nrunning 2 tests\ntest a ... ");
}

// What the report showed while `observing_body` ran; the main thread waits meanwhile.
const std::string* observed_text = nullptr;
// Filled by the body and compared after the run. Both variables are globals because a test body
// takes no arguments.
std::string shown_while_running;

TestFnOutcome observing_body() {
  shown_while_running = *observed_text;
  return TestFnOutcome::success();
}

VESK_TEST(run_console_thread_count_decides_when_the_name_is_written, vesk::isolated()) {
  Registered tests;
  tests.add("a", observing_body);
  // With one thread the name is written before the body runs, so the body sees it. With two, the
  // body sees only the header, and the name comes together with the result.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1, "\nrunning 1 test\ntest a ... "},
      {2, "\nrunning 1 test\n"},
  };
  for (const auto& [threads, expected_while_running] : cases) {
    auto note = vesk::context(threads, " threads");
    RunOptions options;
    options.thread_count = threads;
    std::string out;
    // Each round has its own `out`, so the pointer must be set again before the run starts, as the
    // body reads through it.
    observed_text = &out;
    const IoResult<bool> result =
        run_console(options, tests.span(), std::make_unique<OutsideSink>(&out));
    VESK_CHECK(result.ok());
    VESK_EXPECT(result.value());
    // The expected texts of the two rounds differ, so a text left over from the first round can't
    // pass for the second.
    vesk::expect_eq(shown_while_running, expected_while_running);
    // The finished report is the same for both thread counts; only the moment at which the name is
    // written differs.
    vesk::expect_eq(without_run_time(out),
                    "\nrunning 1 test\ntest a ... ok\n"
                    "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
                    "finished in T\n\n");
  }
  // The last `out` went away with the loop, so the pointer would otherwise dangle.
  observed_text = nullptr;
}

}  // namespace
}  // namespace console
