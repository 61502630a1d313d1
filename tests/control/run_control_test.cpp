// execute_run in-process: the events of a run, recorded and compared whole.
#include "runner/control/run_control.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <vesk/test.hpp>

#include "runner/control/launch.hpp"
#include "runtime/capture/capture.hpp"
#include "vesk/bencher.hpp"
#include "vesk/checks.hpp"
#include "vesk/thread.hpp"

namespace run_control {
namespace {

using namespace vesk;
using namespace vesk::runner;

using namespace std::chrono_literals;

// ---- Test bodies (plain functions, as registered tests are) ----

TestFnOutcome passes() {
  return TestFnOutcome::success();
}
TestFnOutcome fails_check() {
  // A failed check leaves by an exception, so the success below it is not reached: 1 and 2 are
  // never equal.
  vesk::check_eq(1, 2);
  return TestFnOutcome::success();
}
TestFnOutcome returns_text() {
  return TestFnOutcome::failed("returned reason");
}
TestFnOutcome throws_runtime_error() {
  throw std::runtime_error("kaboom!");
}
// An exception that is neither a vesk failure nor a std::exception, and so has no text; the runner
// can name it only by its type, `int`.
TestFnOutcome throws_int() {
  throw 42;
}
TestFnOutcome fails_with_bang() {
  // raise_failure does not return, which is why this body has no return statement.
  vesk::raise_failure("bang");
}

// Writes through std::cout, std::cerr and a second thread, so that one test shows whether the
// output of each lands in the same captured text.
TestFnOutcome prints_with_child() {
  std::cout << "out\n" << std::flush;
  std::cerr << "err\n";
  vesk::SpawnResult child = vesk::spawn_thread("child", [] { std::cout << "child\n"; });
  // The join comes before the body returns, so the child's line is written while the test still
  // runs, and after the two lines of the body; the expected text relies on that order.
  if (child.thread) child.thread->join();
  return TestFnOutcome::success();
}

TestFnOutcome sleeps_briefly() {
  // Longer than the 1ms limit that the duration test sets, and far shorter than the hard timeouts
  // and warning limits used here.
  std::this_thread::sleep_for(2ms);
  return TestFnOutcome::success();
}

TestFnOutcome sleeps_long() {
  // Must stay well above the limits it is run against, 50ms and 100ms, so that a deadline passes
  // while the body is still asleep.
  std::this_thread::sleep_for(400ms);
  return TestFnOutcome::success();
}

// Tests that fail-fast abandons count themselves out, so the test can wait for them.
std::atomic<int> abandoned_running{0};
TestFnOutcome abandoned_sleeper() {
  std::this_thread::sleep_for(200ms);
  // The count goes down as the last step before returning; the test that set it to 2 polls for 0
  // and so knows that both sleepers are past their sleep.
  abandoned_running.fetch_sub(1);
  return TestFnOutcome::success();
}

// A counter per test that reads one: the tests of this file run at the same time.
template <std::atomic<int>& calls>
void counting_bench(Bencher& bencher) {
  // The counter is a template argument, so each instantiation is a plain function without
  // captures, which is what a registered benchmark body is. The count tells how many times the
  // bencher ran the closure.
  bencher.iter([] { calls.fetch_add(1); });
}
std::atomic<int> unbenched_calls{0};
std::atomic<int> benched_calls{0};

// ---- Building lists and recording events ----

struct TestList {
  // Owns the tests. Adding one may reallocate it, so pointers into it are taken only in span(),
  // after the list has been filled.
  std::vector<RegisteredTest> storage;
  std::vector<const RegisteredTest*> pointers;

  // Appends a test and returns the list, so that calls chain. The description gets only a name and
  // the ignore flag; a test that needs a kind or a timeout sets it through `storage` afterwards.
  TestList& add(std::string name, std::variant<TestFunction, BenchFunction, BenchAsTest> body,
                bool ignore = false) {
    RegisteredTest test;
    test.desc.name = std::move(name);
    test.desc.ignore = ignore;
    test.body = body;
    storage.push_back(std::move(test));
    return *this;
  }
  /// A list filled by `fill` that is never destroyed.
  static TestList& kept(void (*fill)(TestList&)) {
    // Allocated and deliberately not deleted: threads that outlive a fail-fast run may still read
    // their descriptors, so the list must not be destroyed while the program runs.
    auto* const list = new TestList;
    fill(*list);
    return *list;
  }
  // Applies to the test added last, so it has to follow an add(); on an empty list, back() would
  // be undefined behaviour.
  TestList& expecting(ExpectedFailure expected) {
    storage.back().desc.expected_failure = std::move(expected);
    return *this;
  }
  // Rebuilds the pointers on each call, so one list can be run several times. The returned view is
  // valid until the next span() or add(), and while this list lives in the same place.
  std::span<const RegisteredTest* const> span() {
    pointers.clear();
    for (const RegisteredTest& test : storage) pointers.push_back(&test);
    return pointers;
  }
};

// Turns an outcome into one word, to make whole event lists comparable as text. Only a failure
// with a message keeps more than its kind; a benchmark's samples have to be checked through
// completions().
std::string outcome_word(const TestOutcome& outcome) {
  switch (outcome.kind) {
    case TestOutcome::Kind::Passed:
      return "ok";
    case TestOutcome::Kind::Failed:
      return "failed";
    case TestOutcome::Kind::FailedWithMessage:
      return "failed: " + outcome.message;
    case TestOutcome::Kind::Ignored:
      return "ignored";
    case TestOutcome::Kind::Benchmarked:
      return "bench";
    case TestOutcome::Kind::TimedOut:
      return "timed out";
    case TestOutcome::Kind::Flaky:
      return "flaky";
  }
  // Reached only if the kind holds none of the enumerators handled above.
  return "?";
}

// One line of text per event. The branches are chosen at compile time by the event's type; the
// last one takes whatever is left, so a new event type without a `completion` does not compile
// until it gets a branch of its own.
std::string describe(const RunEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::FilteredOut>) {
          return "filtered out " + std::to_string(e.count);
        } else if constexpr (std::is_same_v<E, event::RunStart>) {
          // The seed is added only when the run has one: "run start 3" for an ordinary run, "run
          // start 10 seed 42" for a shuffled one.
          return "run start " + std::to_string(e.test_count) +
                 (e.shuffle_seed ? " seed " + std::to_string(*e.shuffle_seed) : "");
        } else if constexpr (std::is_same_v<E, event::TestStarting>) {
          return "starting " + e.desc.name();
        } else if constexpr (std::is_same_v<E, event::TestTimeout>) {
          return "timeout " + e.desc.name();
        } else if constexpr (std::is_same_v<E, event::TestTimedOut>) {
          return "timed out " + e.desc.name();
        } else {
          return "finished " + e.completion.desc.name() + " " + outcome_word(e.completion.outcome);
        }
      },
      event);
}

struct Recorder {
  std::vector<RunEvent> events;
  // The sink holds a pointer to this recorder, so the recorder must stay alive and in place until
  // execute_run returns. It accepts every event, so a run never ends early on its account.
  RunEventSink sink() {
    return [this](const RunEvent& event) {
      events.push_back(event);
      return ok_status();
    };
  }
  [[nodiscard]] std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const RunEvent& event : events) out.push_back(describe(event));
    return out;
  }
  // Keeps just the finished events, in the order they were reported. With several threads that is
  // the order of completion, so an index here matches a registration index only in an unshuffled
  // run on one thread.
  [[nodiscard]] std::vector<TestCompletion> completions() const {
    std::vector<TestCompletion> out;
    for (const RunEvent& event : events) {
      if (const auto* finished = std::get_if<event::TestFinished>(&event)) {
        out.push_back(finished->completion);
      }
    }
    return out;
  }
  // The index of the first line equal to `line`. A line that was not recorded gives the number of
  // lines, which is greater than every real position.
  [[nodiscard]] std::size_t position_of(const std::string& line) const {
    const std::vector<std::string> all = lines();
    return static_cast<std::size_t>(std::find(all.begin(), all.end(), line) - all.begin());
  }
};

RunOptions threads(std::uint64_t count) {
  RunOptions options;
  options.thread_count = count;
  return options;
}

// The fixture of the runs below. Its constructor prepares capturing before a body starts, and the
// bodies, which derive from it, call run() to get the events of a whole run.
class Runs {
 public:
  // As run_static_tests does when capturing (it has done so already unless run with
  // --nocapture); every test of this file wants the same, so setting it races none.
  Runs() {
    runtime::install_capture_streams();
    runtime::set_capture_sharing(true);
  }

 protected:
  // Runs the list to its end and hands back what was recorded. It expects the run itself to
  // succeed, which is separate from its tests: a run with failed tests still has an ok status.
  Recorder run(const RunOptions& options, TestList& list, RunControlSettings settings = {}) {
    Recorder recorder;
    const Status status = execute_run(options, list.span(), recorder.sink(), settings);
    VESK_EXPECT(status.ok());
    return recorder;
  }
};

VESK_TEST_F(Runs, single_threaded_run_reports_in_registration_order) {
  TestList list;
  // The ignored t::c counts towards the 3 of "run start" and gets both a starting and a finished
  // event, although its body does not run.
  list.add("t::a", passes).add("t::b", fails_check).add("t::c", passes, true);
  vesk::expect_eq(
      run(threads(1), list).lines(),
      (std::vector<std::string>{"filtered out 0", "run start 3", "starting t::a",
                                "finished t::a ok", "starting t::b", "finished t::b failed",
                                "starting t::c", "finished t::c ignored"}));
}

VESK_TEST_F(Runs, filtered_out_counts_what_selection_removed) {
  TestList list;
  list.add("t::alpha", passes).add("t::beta", passes).add("t::gamma", passes);
  RunOptions options = threads(1);
  // "beta" is found in one name of three, so two are counted as filtered out, and "run start"
  // gives the number left after selection.
  options.filters = {"beta"};
  vesk::expect_eq(run(options, list).lines(),
                  (std::vector<std::string>{"filtered out 2", "run start 1", "starting t::beta",
                                            "finished t::beta ok"}));
}

VESK_TEST_F(Runs, bodies_ending_every_way_are_classified) {
  TestList list;
  // An expected failure turns a failing body into a pass. Without a message any failure will do,
  // even an int. With one, the failure's text must contain it: "kaboom!" contains "boom" and
  // "returned reason" contains "reason", but "bang" does not contain "boom", and an int has no
  // text to search. Those last two get a message saying why.
  list.add("t::check", fails_check)
      .add("t::expected_int", throws_int)
      .expecting(ExpectedFailure::expected())
      .add("t::int_not_text", throws_int)
      .expecting(ExpectedFailure::with_message("boom"))
      .add("t::matches", throws_runtime_error)
      .expecting(ExpectedFailure::with_message("boom"))
      .add("t::returned", returns_text)
      .add("t::returned_expected", returns_text)
      .expecting(ExpectedFailure::with_message("reason"))
      .add("t::std_exception", throws_runtime_error)
      .add("t::wrong_text", fails_with_bang)
      .expecting(ExpectedFailure::with_message("boom"));
  vesk::expect_eq(
      run(threads(1), list).lines(),
      (std::vector<std::string>{
          "filtered out 0", "run start 8", "starting t::check", "finished t::check failed",
          "starting t::expected_int", "finished t::expected_int ok", "starting t::int_not_text",
          "finished t::int_not_text failed: expected panic with string value,\n"
          " found non-string value: `int`\n     expected substring: \"boom\"",
          "starting t::matches", "finished t::matches ok", "starting t::returned",
          "finished t::returned failed", "starting t::returned_expected",
          "finished t::returned_expected ok", "starting t::std_exception",
          "finished t::std_exception failed", "starting t::wrong_text",
          "finished t::wrong_text failed: panic did not contain expected string\n"
          "      panic message: \"bang\"\n expected substring: \"boom\""}));
}

VESK_TEST_F(Runs, captured_output_holds_test_and_child_thread_output) {
  TestList list;
  list.add("t::prints", prints_with_child);
  const std::vector<TestCompletion> done = run(threads(1), list).completions();
  vesk::check_eq(done.size(), 1U);
  // Both streams and the child thread go into one text, in the order they were written.
  vesk::expect_eq(done[0].captured_output, "out\nerr\nchild\n");
  // No time options were given, so no duration is measured.
  VESK_EXPECT(!done[0].duration.has_value());
}

VESK_TEST_F(Runs, no_capture_leaves_captured_output_empty) {
  TestList list;
  list.add("t::prints", prints_with_child);
  RunOptions options = threads(1);
  // The body still prints, but past the capture, so the completion has nothing to carry.
  options.no_capture = true;
  const std::vector<TestCompletion> done = run(options, list).completions();
  vesk::check_eq(done.size(), 1U);
  vesk::expect_eq(done[0].captured_output, "");
}

VESK_TEST_F(Runs, failure_reports_land_in_captured_output) {
  TestList list;
  list.add("t::raised", fails_with_bang)
      .add("t::returned", returns_text)
      .add("t::thrown", throws_runtime_error);
  const std::vector<TestCompletion> done = run(threads(1), list).completions();
  vesk::check_eq(done.size(), 3U);
  // What stands between the parentheses is left open, so the start and the end of the report are
  // checked separately.
  VESK_EXPECT(done[0].captured_output.to_string().starts_with("\nthread 't::raised' ("),
              done[0].captured_output.to_string());
  vesk::expect_ne(done[0].captured_output.to_string().find(":\nbang\n"), std::string::npos);
  // A returned text is reported like a raised failure; this test has no source file to name.
  VESK_EXPECT(done[1].captured_output.to_string().starts_with("\nthread 't::returned' ("),
              done[1].captured_output.to_string());
  vesk::expect_ne(done[1].captured_output.to_string().find(") panicked:\nreturned reason\n"),
                  std::string::npos, done[1].captured_output.to_string());
  // An exception that is not a failure of vesk is reported with its type as well as its what()
  // text.
  vesk::expect_ne(
      done[2].captured_output.to_string().find(
          "panicked with an uncaught exception of type `std::runtime_error`:\nkaboom!\n"),
      std::string::npos, done[2].captured_output.to_string());
}

VESK_TEST_F(Runs, durations_are_measured_only_with_time_options) {
  TestList list;
  list.add("t::unit", sleeps_briefly).add("t::unknown", sleeps_briefly);
  // Only this test gets a kind; t::unknown keeps the default one, so the limits for unit tests set
  // below do not apply to it.
  list.storage[0].desc.test_kind = TestKind::Unit;
  RunOptions options = threads(1);
  options.time_options = TimeOptions{};
  options.time_options->ensure_time = true;
  // The second value is the one that fails a test: the body sleeps for 2ms, past 1ms, so t::unit
  // ends as timed out while t::unknown, with the same body, passes.
  options.time_options->unit = {0ns, 1ms};
  const std::vector<TestCompletion> done = run(options, list).completions();
  vesk::check_eq(done.size(), 2U);
  vesk::expect_eq(done[0].outcome, TestOutcome::timed_out());
  vesk::expect_eq(done[1].outcome, TestOutcome::passed());
  // Ends the test here if there is no duration, since the next line dereferences it.
  VESK_CHECK(done[0].duration.has_value());
  vesk::expect_ge(*done[0].duration, 2ms);
}

// A test past its hard timeout (the shorter of its own limit and the run's) is reported once, as
// the deadline passes and while it still runs; a sink that goes on (the console ends the run
// there instead) gets its completion as usual. A test within its limit is never reported.
VESK_TEST_F(Runs, a_test_past_its_hard_timeout_is_reported_once_while_it_runs) {
  // One and two threads, because the deadline must be noticed both when tests run one after the
  // other and when they overlap.
  for (const std::uint64_t count : {1U, 2U}) {
    auto note = vesk::context(count, " threads");
    TestList list;
    list.add("t::long", sleeps_long).add("t::short", sleeps_briefly);
    // The test's own limit is shorter than the 10s of the run and therefore decides for t::long;
    // t::short has only the 10s and finishes long before.
    list.storage[0].desc.timeout = 50ms;
    RunOptions options = threads(count);
    options.hard_timeout = 10s;
    const Recorder recorder = run(options, list);
    const std::vector<std::string> lines = recorder.lines();
    vesk::expect_eq(std::count(lines.begin(), lines.end(), "timed out t::long"), 1);
    vesk::expect_eq(std::count(lines.begin(), lines.end(), "timed out t::short"), 0);
    vesk::expect_lt(recorder.position_of("starting t::long"),
                    recorder.position_of("timed out t::long"));
    vesk::expect_lt(recorder.position_of("timed out t::long"),
                    recorder.position_of("finished t::long ok"));
    // The event must carry the limit that was applied, 50ms from the test itself, not the 10s of
    // the run.
    for (const RunEvent& event : recorder.events) {
      if (const auto* timed_out = std::get_if<event::TestTimedOut>(&event)) {
        vesk::expect_eq(timed_out->limit, 50ms);
      }
    }
  }
}

VESK_TEST_F(Runs, benchmarks_without_bench_run_once_as_unpadded_tests) {
  TestList list;
  list.add("t::bench", counting_bench<unbenched_calls>).add("t::test", passes);
  unbenched_calls = 0;
  const Recorder recorder = run(threads(1), list);
  vesk::expect_eq(recorder.lines(),
                  (std::vector<std::string>{"filtered out 0", "run start 2", "starting t::bench",
                                            "finished t::bench ok", "starting t::test",
                                            "finished t::test ok"}));
  // Run as a test, the benchmark calls its closure exactly once, enough to show that it works
  // without measuring it.
  vesk::expect_eq(unbenched_calls.load(), 1);
  // The name is padded only when benchmarks are really measured; the next test expects
  // RightPadded.
  vesk::expect_eq(recorder.completions()[0].desc.name_alignment(), NameAlignment::Unpadded);
}

VESK_TEST_F(Runs, bench_ignores_tests_and_measures_benchmarks_after_them) {
  TestList list;
  list.add("t::bench", counting_bench<benched_calls>).add("t::test", passes);
  RunOptions options = threads(1);
  options.bench_benchmarks = true;
  // Ordinary tests are not dropped from the run: t::test is still counted, started and reported,
  // as ignored. It also comes before t::bench, which was registered first.
  options.run_ordinary_tests = false;
  benched_calls = 0;
  const Recorder recorder = run(options, list);
  vesk::expect_eq(recorder.lines(),
                  (std::vector<std::string>{"filtered out 0", "run start 2", "starting t::test",
                                            "finished t::test ignored", "starting t::bench",
                                            "finished t::bench bench"}));
  const TestCompletion bench = recorder.completions()[1];
  vesk::expect_eq(bench.desc.name_alignment(), NameAlignment::RightPadded);
  // Measuring takes repeated calls; the exact number depends on the machine, so only a lower bound
  // is checked.
  vesk::expect_gt(benched_calls.load(), 1);
  vesk::expect_gt(bench.outcome.samples.ns_iter_summ.max, 0.0);
}

VESK_TEST_F(Runs, fail_fast_single_threaded_stops_at_first_failure) {
  TestList list;
  // t::c would fail too, but the failure of t::b ends the run, so neither t::c nor t::d gets an
  // event.
  list.add("t::a", passes).add("t::b", returns_text).add("t::c", fails_check).add("t::d", passes);
  RunOptions options = threads(1);
  options.fail_fast = true;
  vesk::expect_eq(
      run(options, list).lines(),
      (std::vector<std::string>{"filtered out 0", "run start 4", "starting t::a",
                                "finished t::a ok", "starting t::b", "finished t::b failed"}));
}

VESK_TEST_F(Runs, fail_fast_multi_threaded_abandons_running_tests) {
  // A run refers to its descriptors, and the abandoned threads read theirs after this test: the
  // list lives for the rest of the program, as registered tests do.
  static TestList& list = TestList::kept([](TestList& kept) {
    kept.add("t::a", abandoned_sleeper)
        .add("t::b", abandoned_sleeper)
        .add("t::c", returns_text)
        .add("t::d", passes);
  });
  // Three threads take t::a, t::b and t::c at once. The first two sleep for 200ms, so t::c fails
  // while they are running, and t::d, which had no free thread, is never started.
  RunOptions options = threads(3);
  options.fail_fast = true;
  // Set before the run, because each sleeper subtracts one from it.
  abandoned_running = 2;
  const Recorder recorder = run(options, list);
  vesk::expect_eq(recorder.lines(), (std::vector<std::string>{
                                        "filtered out 0", "run start 4", "starting t::a",
                                        "starting t::b", "starting t::c", "finished t::c failed"}));
  // The abandoned threads keep running; let them end before the next test.
  while (abandoned_running.load() != 0) std::this_thread::sleep_for(10ms);
}

VESK_TEST_F(Runs, multi_threaded_warns_once_about_each_long_running_test) {
  TestList list;
  list.add("t::quick", passes).add("t::slow1", sleeps_long).add("t::slow2", sleeps_long);
  // The setting is the time after which a running test is warned about. The slow bodies last
  // 400ms, four times as long, and still get one warning each.
  const Recorder recorder = run(threads(3), list, {100ms});
  const std::vector<std::string> lines = recorder.lines();
  // Two lines open the run, three tests have a starting and a finished line each, and the two slow
  // ones a timeout line: 2 + 6 + 2 = 10.
  vesk::expect_eq(lines.size(), 10U);
  vesk::expect_eq(std::count(lines.begin(), lines.end(), "timeout t::quick"), 0);
  for (const std::string name : {"t::slow1", "t::slow2"}) {
    vesk::expect_eq(std::count(lines.begin(), lines.end(), "timeout " + name), 1, name);
    vesk::expect_lt(recorder.position_of("starting " + name),
                    recorder.position_of("timeout " + name));
    vesk::expect_lt(recorder.position_of("timeout " + name),
                    recorder.position_of("finished " + name + " ok"));
  }
}

VESK_TEST_F(Runs, single_threaded_never_warns) {
  TestList list;
  list.add("t::slow", sleeps_long);
  // The body runs for 400ms, far past the 50ms limit, yet with one thread no timeout line appears.
  vesk::expect_eq(run(threads(1), list, {50ms}).lines(),
                  (std::vector<std::string>{"filtered out 0", "run start 1", "starting t::slow",
                                            "finished t::slow ok"}));
}

VESK_TEST_F(Runs, multi_threaded_reports_in_completion_order) {
  TestList list;
  // t::slow starts first but sleeps for 400ms, so t::fast is reported as finished before it.
  list.add("t::slow", sleeps_long).add("t::fast", passes);
  vesk::expect_eq(
      run(threads(2), list).lines(),
      (std::vector<std::string>{"filtered out 0", "run start 2", "starting t::slow",
                                "starting t::fast", "finished t::fast ok", "finished t::slow ok"}));
}

TestList ten_tests() {
  TestList list;
  for (int i = 0; i < 10; ++i) list.add("shuffle::test_0" + std::to_string(i), passes);
  return list;
}

// The order in which tests started, which is what a shuffle changes.
std::vector<std::string> started_names(const Recorder& recorder) {
  std::vector<std::string> names;
  for (const RunEvent& event : recorder.events) {
    if (const auto* starting = std::get_if<event::TestStarting>(&event)) {
      names.push_back(starting->desc.name());
    }
  }
  return names;
}

VESK_TEST_F(Runs, seeded_shuffle_is_reproducible_and_reports_its_seed) {
  TestList list = ten_tests();
  RunOptions options = threads(1);
  options.shuffle_seed = 42;
  const Recorder first = run(options, list);
  const Recorder second = run(options, list);
  // The first event is "filtered out", so the one that starts the run, with its seed, is at index
  // 1.
  vesk::expect_eq(first.lines()[1], "run start 10 seed 42");
  vesk::expect_eq(started_names(first), started_names(second));
  std::vector<std::string> registered;
  for (const RegisteredTest& test : list.storage) registered.push_back(test.desc.name);
  // Equal orders in both runs would also come from no shuffling at all; this makes sure that seed
  // 42 moved something.
  vesk::expect_ne(started_names(first), registered);
}

VESK_TEST_F(Runs, shuffle_without_seed_takes_one_from_the_clock) {
  TestList list = ten_tests();
  RunOptions options = threads(1);
  options.shuffle = true;
  const Recorder recorder = run(options, list);
  const auto& start = std::get<event::RunStart>(recorder.events[1]);
  VESK_CHECK(start.shuffle_seed.has_value());
  // Replaying the clock's seed gives the same order.
  options.shuffle = false;
  // A seed by itself is enough to shuffle, so `shuffle` is switched off to prove that the replay
  // does not take a new seed from the clock.
  options.shuffle_seed = start.shuffle_seed;
  vesk::expect_eq(started_names(run(options, list)), started_names(recorder));
}

VESK_TEST_F(Runs, sink_error_ends_the_run_at_once) {
  TestList list;
  list.add("t::a", passes).add("t::b", passes);
  std::vector<std::string> seen;
  const RunEventSink sink = [&](const RunEvent& event) -> Status {
    seen.push_back(describe(event));
    // The fourth event is the completion of t::a. The error returned for it must come back as the
    // status of the run, with no event after it, so t::b never starts.
    if (seen.size() == 4) return IoError{"Broken pipe (os error 32)"};
    return ok_status();
  };
  const Status status = execute_run(threads(1), list.span(), sink);
  VESK_CHECK(!status.ok());
  vesk::expect_eq(status.error().description, "Broken pipe (os error 32)");
  vesk::expect_eq(seen, (std::vector<std::string>{"filtered out 0", "run start 2", "starting t::a",
                                                  "finished t::a ok"}));
}

// ---- Launch lanes: the same events whether the runner's thread or a lane starts a thread ----

// Longer than the limit after which the runner's thread starts the next test itself.
TestFnOutcome burns_300us() {
  // Spins until the time is up instead of sleeping, so the thread stays busy for the whole 300us.
  const auto until = std::chrono::steady_clock::now() + 300us;
  while (std::chrono::steady_clock::now() < until) {
  }
  return TestFnOutcome::success();
}

// Counted for lanes (16), and for none (2): a run opens a lane more every 256 starts.
constexpr std::size_t lane_processors[] = {2, 16};

// Every 7th test fails, every 50th runs past the lengthy limit, so that starts alternate between
// lanes and the runner's thread.
void add_lane_mix(TestList& list, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The long body is chosen first and wins where both rules apply: 199 leaves 49 by 50 and 3 by
    // 7, so that test burns time and passes. Checks on the outcomes must make the same exception.
    const TestFunction body = i % 50 == 49 ? burns_300us : i % 7 == 3 ? fails_check : passes;
    list.add("lanes::t" + std::to_string(i), body);
  }
}

// Like Runs::run, but tells execute_run how many processors to count on, so that the choice
// between lanes and none does not depend on the machine the test runs on.
Recorder run_counted(const RunOptions& options, TestList& list, std::size_t processors) {
  Recorder recorder;
  VESK_EXPECT(execute_run(options, list.span(), recorder.sink(), {}, processors).ok());
  return recorder;
}

// Each test starts once and finishes once, after its start, with its own outcome; no more run
// at once than asked.
VESK_TEST_F(Runs, lanes_start_and_report_each_test_once_in_order) {
  TestList list;
  add_lane_mix(list, 700);
  for (const std::size_t processors : lane_processors) {
    auto note = vesk::context(processors, " processors");
    const Recorder recorder = run_counted(threads(4), list, processors);
    // Indexed by the number in the test's name, because with four threads the events of different
    // tests interleave.
    std::vector<int> state(700, 0);  // 0: not started, 1: running, 2: finished
    int running = 0;
    int most = 0;
    for (const RunEvent& event : recorder.events) {
      if (const auto* starting = std::get_if<event::TestStarting>(&event)) {
        // "lanes::t" has 8 characters, so "lanes::t17" leaves "17". A number outside the list
        // would make at() throw.
        int& now = state.at(std::stoul(starting->desc.name().substr(8)));
        vesk::expect_eq(now, 0, starting->desc.name());
        now = 1;
        // Counts from the starting event to the finished one, and keeps the highest count seen to
        // compare with the 4 threads asked for.
        most = std::max(most, ++running);
      } else if (const auto* finished = std::get_if<event::TestFinished>(&event)) {
        const std::size_t index = std::stoul(finished->completion.desc.name().substr(8));
        vesk::expect_eq(state.at(index), 1, finished->completion.desc.name());
        state.at(index) = 2;
        --running;
        // The same rule as in add_lane_mix: the remainder 3 by 7 fails, unless the long body took
        // that index, as for 199.
        vesk::expect_eq(finished->completion.outcome.is_failure(),
                        index % 7 == 3 && index % 50 != 49, finished->completion.desc.name());
      }
    }
    vesk::expect_eq(std::count(state.begin(), state.end(), 2), 700);
    vesk::expect_le(most, 4);
  }
}

// The threads of this process, the calling one among them.
std::size_t process_threads() {
  std::size_t count = 0;
  // Linux lists one directory entry here for each thread of the process.
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

std::atomic<std::size_t> threads_while_alone{0};

TestFnOutcome counts_threads() {
  // Counted from inside the test, while its own thread is alive, and kept for the runner's thread
  // to read after the run.
  threads_while_alone = process_threads();
  return TestFnOutcome::success();
}

// A run of one test, on a machine that has lanes, starts that test's thread and nothing else: a
// lane's thread cost a one-test program's start-up a tenth to a fifth more. In a process of its
// own, so that no other test's threads come and go meanwhile.
VESK_TEST_F(Runs, a_run_of_one_test_starts_only_its_thread, vesk::isolated()) {
  TestList list;
  list.add("lanes::alone", counts_threads);
  // Taken before the run, so that threads already there, whatever their number, cancel out.
  const std::size_t before = process_threads();
  const Recorder recorder = run_counted(threads(4), list, 16);
  vesk::expect_eq(recorder.lines(),
                  (std::vector<std::string>{"filtered out 0", "run start 1",
                                            "starting lanes::alone", "finished lanes::alone ok"}));
  // The one more is the thread of the test itself; a lane's thread would make it at least two.
  vesk::expect_eq(threads_while_alone.load(), before + 1);
}

// After the first failure is reported nothing more starts, though lanes are still handed tests.
VESK_TEST_F(Runs, fail_fast_under_lanes_starts_nothing_after_the_failure) {
  static TestList& list = TestList::kept([](TestList& kept) {
    // The only failure is at index 400, after enough starts for further lanes to have opened.
    for (int i = 0; i < 600; ++i)
      kept.add("ff::t" + std::to_string(i), i == 400 ? fails_check : passes);
  });
  for (const std::size_t processors : lane_processors) {
    auto note = vesk::context(processors, " processors");
    RunOptions options = threads(4);
    options.fail_fast = true;
    const std::vector<std::string> lines = run_counted(options, list, processors).lines();
    VESK_CHECK(!lines.empty());
    // The failure must be the very last event: no start, and no completion of another running
    // test, may follow it.
    vesk::expect_eq(lines.back(), "finished ff::t400 failed");
    const auto starts = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("starting ");
    });
    // Tests start in order, so t0 to t400, 401 tests, have started by then. Others may have been
    // started beside t400, so this is a lower bound and not an exact count.
    vesk::expect_ge(starts, 401);
  }
}

// A test a lane started, past its hard timeout, is reported once while it runs, after hundreds
// of starts have opened more lanes.
VESK_TEST_F(Runs, a_lane_started_test_past_its_hard_timeout_is_reported_once) {
  TestList list;
  for (int i = 0; i < 600; ++i) list.add("ht::t" + std::to_string(i), passes);
  list.add("ht::long", sleeps_long);
  // Sets the limit on the test just added, the 601st; the quick ones before it have only the run's
  // 10s.
  list.storage.back().desc.timeout = 50ms;
  for (const std::size_t processors : lane_processors) {
    auto note = vesk::context(processors, " processors");
    RunOptions options = threads(3);
    options.hard_timeout = 10s;
    const Recorder recorder = run_counted(options, list, processors);
    const std::vector<std::string> lines = recorder.lines();
    vesk::expect_eq(std::count(lines.begin(), lines.end(), "timed out ht::long"), 1);
    // Together with the count above, this shows that none of the 600 quick tests was reported.
    vesk::expect_eq(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.starts_with("timed out "); }),
        1);
    vesk::expect_lt(recorder.position_of("starting ht::long"),
                    recorder.position_of("timed out ht::long"));
    vesk::expect_lt(recorder.position_of("timed out ht::long"),
                    recorder.position_of("finished ht::long ok"));
  }
}

int allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A pid of 0 asks about the calling thread, so the answer is that of the test's thread in
  // notes_processors and that of the runner's thread in the test below.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

// The smallest set of processors a test's thread ran with.
std::atomic<int> fewest_processors{0};
TestFnOutcome notes_processors() {
  const int count = allowed_processors();
  // Keeps the minimum without a lock. A failed exchange loads the current value into `seen`, and
  // the loop condition is tested again: with 4 to store while another thread has just stored 2,
  // `seen` becomes 2, 4 < 2 is false, and the smaller value stays.
  for (int seen = fewest_processors.load(); count < seen;) {
    if (fewest_processors.compare_exchange_weak(seen, count)) break;
  }
  return TestFnOutcome::success();
}

// Quick tests without lanes start on the runner's processor; every test still runs with the
// runner's whole set, and the runner has it back once the run ends.
VESK_TEST_F(Runs, quick_tests_without_lanes_run_with_every_processor) {
  TestList list;
  for (int i = 0; i < 40; ++i) {
    // Indices 9, 19, 29 and 39 run long, so quick starts are interrupted by lengthy ones; the
    // other 36 note their processors.
    list.add("q::t" + std::to_string(i), i % 10 == 9 ? burns_300us : notes_processors);
  }
  const int before = allowed_processors();
  for (const std::uint64_t count : {1U, 2U}) {
    auto note = vesk::context(count, " threads");
    // Starts at the full set and can only go down, so it still equals `before` after the run
    // unless some test saw fewer processors.
    fewest_processors = before;
    VESK_EXPECT(run_counted(threads(count), list, 2).completions().size() == 40U);
    vesk::expect_eq(fewest_processors.load(), before);
    // The runner's own thread must be back on its full set as well, and the second pass of the
    // loop starts from there.
    vesk::expect_eq(allowed_processors(), before);
  }
}

VESK_TEST(outcome_after_join_thread_failure_only_overrides_success) {
  // The flag says that the thread failed. It turns a pass into a failure with a message, but an
  // outcome that is already failed or ignored stays as it was, so the first cause is not
  // overwritten.
  vesk::expect_eq(outcome_after_join(TestOutcome::passed(), true),
                  TestOutcome::failed_with("panicked after reporting success"));
  vesk::expect_eq(outcome_after_join(TestOutcome::passed(), false), TestOutcome::passed());
  vesk::expect_eq(outcome_after_join(TestOutcome::failed(), true), TestOutcome::failed());
  vesk::expect_eq(outcome_after_join(TestOutcome::ignored(), true), TestOutcome::ignored());
}

}  // namespace
}  // namespace run_control
