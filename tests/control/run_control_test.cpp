// execute_run in-process: the events of a run, recorded and compared whole.
#include "runner/control/run_control.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runner/control/launch.hpp"
#include "runtime/capture/capture.hpp"
#include "vesk/bencher.hpp"
#include "vesk/checks.hpp"
#include "vesk/thread.hpp"

namespace vesk::runner {
namespace {

using namespace std::chrono_literals;

// ---- Test bodies (plain functions, as registered tests are) ----

TestFnOutcome passes() {
  return TestFnOutcome::success();
}
TestFnOutcome fails_check() {
  vesk::check_eq(1, 2);
  return TestFnOutcome::success();
}
TestFnOutcome returns_text() {
  return TestFnOutcome::failed("returned reason");
}
TestFnOutcome throws_runtime_error() {
  throw std::runtime_error("kaboom!");
}
TestFnOutcome throws_int() {
  throw 42;
}
TestFnOutcome fails_with_bang() {
  vesk::raise_failure("bang");
}

TestFnOutcome prints_with_child() {
  std::cout << "out\n" << std::flush;
  std::cerr << "err\n";
  vesk::SpawnResult child = vesk::spawn_thread("child", [] { std::cout << "child\n"; });
  if (child.thread) child.thread->join();
  return TestFnOutcome::success();
}

TestFnOutcome sleeps_briefly() {
  std::this_thread::sleep_for(2ms);
  return TestFnOutcome::success();
}

TestFnOutcome sleeps_long() {
  std::this_thread::sleep_for(400ms);
  return TestFnOutcome::success();
}

// Tests that fail-fast abandons count themselves out, so the test can wait for them.
std::atomic<int> abandoned_running{0};
TestFnOutcome abandoned_sleeper() {
  std::this_thread::sleep_for(200ms);
  abandoned_running.fetch_sub(1);
  return TestFnOutcome::success();
}

std::atomic<int> bench_calls{0};
void counting_bench(Bencher& bencher) {
  bencher.iter([] { bench_calls.fetch_add(1); });
}

// ---- Building lists and recording events ----

struct TestList {
  std::vector<RegisteredTest> storage;
  std::vector<const RegisteredTest*> pointers;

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
    auto* const list = new TestList;
    fill(*list);
    return *list;
  }
  TestList& expecting(ExpectedFailure expected) {
    storage.back().desc.expected_failure = std::move(expected);
    return *this;
  }
  std::span<const RegisteredTest* const> span() {
    pointers.clear();
    for (const RegisteredTest& test : storage) pointers.push_back(&test);
    return pointers;
  }
};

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
  }
  return "?";
}

std::string describe(const RunEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::FilteredOut>) {
          return "filtered out " + std::to_string(e.count);
        } else if constexpr (std::is_same_v<E, event::RunStart>) {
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
  [[nodiscard]] std::vector<TestCompletion> completions() const {
    std::vector<TestCompletion> out;
    for (const RunEvent& event : events) {
      if (const auto* finished = std::get_if<event::TestFinished>(&event)) {
        out.push_back(finished->completion);
      }
    }
    return out;
  }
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

class RunControlTest : public ::testing::Test {
 protected:
  // As run_static_tests does when capturing.
  static void SetUpTestSuite() {
    runtime::install_capture_streams();
    runtime::set_capture_sharing(true);
  }

  Recorder run(const RunOptions& options, TestList& list, RunControlSettings settings = {}) {
    Recorder recorder;
    const Status status = execute_run(options, list.span(), recorder.sink(), settings);
    EXPECT_TRUE(status.ok());
    return recorder;
  }
};

TEST_F(RunControlTest, SingleThreadedRunReportsInRegistrationOrder) {
  TestList list;
  list.add("t::a", passes).add("t::b", fails_check).add("t::c", passes, true);
  EXPECT_EQ(run(threads(1), list).lines(),
            (std::vector<std::string>{"filtered out 0", "run start 3", "starting t::a",
                                      "finished t::a ok", "starting t::b", "finished t::b failed",
                                      "starting t::c", "finished t::c ignored"}));
}

TEST_F(RunControlTest, FilteredOutCountsWhatSelectionRemoved) {
  TestList list;
  list.add("t::alpha", passes).add("t::beta", passes).add("t::gamma", passes);
  RunOptions options = threads(1);
  options.filters = {"beta"};
  EXPECT_EQ(run(options, list).lines(),
            (std::vector<std::string>{"filtered out 2", "run start 1", "starting t::beta",
                                      "finished t::beta ok"}));
}

TEST_F(RunControlTest, BodiesEndingEveryWayAreClassified) {
  TestList list;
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
  EXPECT_EQ(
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

TEST_F(RunControlTest, CapturedOutputHoldsTestAndChildThreadOutput) {
  TestList list;
  list.add("t::prints", prints_with_child);
  const std::vector<TestCompletion> done = run(threads(1), list).completions();
  ASSERT_EQ(done.size(), 1U);
  EXPECT_EQ(done[0].captured_output, "out\nerr\nchild\n");
  EXPECT_FALSE(done[0].duration.has_value());
}

TEST_F(RunControlTest, NoCaptureLeavesCapturedOutputEmpty) {
  TestList list;
  list.add("t::prints", prints_with_child);
  RunOptions options = threads(1);
  options.no_capture = true;
  const std::vector<TestCompletion> done = run(options, list).completions();
  ASSERT_EQ(done.size(), 1U);
  EXPECT_EQ(done[0].captured_output, "");
}

TEST_F(RunControlTest, FailureReportsLandInCapturedOutput) {
  TestList list;
  list.add("t::raised", fails_with_bang)
      .add("t::returned", returns_text)
      .add("t::thrown", throws_runtime_error);
  const std::vector<TestCompletion> done = run(threads(1), list).completions();
  ASSERT_EQ(done.size(), 3U);
  EXPECT_TRUE(done[0].captured_output.to_string().starts_with("\nthread 't::raised' ("))
      << done[0].captured_output.to_string();
  EXPECT_NE(done[0].captured_output.to_string().find(":\nbang\n"), std::string::npos);
  // A returned text is reported like a raised failure; this test has no source file to name.
  EXPECT_TRUE(done[1].captured_output.to_string().starts_with("\nthread 't::returned' ("))
      << done[1].captured_output.to_string();
  EXPECT_NE(done[1].captured_output.to_string().find(") panicked:\nreturned reason\n"),
            std::string::npos)
      << done[1].captured_output.to_string();
  EXPECT_NE(done[2].captured_output.to_string().find(
                "panicked with an uncaught exception of type `std::runtime_error`:\nkaboom!\n"),
            std::string::npos)
      << done[2].captured_output.to_string();
}

TEST_F(RunControlTest, DurationsAreMeasuredOnlyWithTimeOptions) {
  TestList list;
  list.add("t::unit", sleeps_briefly).add("t::unknown", sleeps_briefly);
  list.storage[0].desc.test_kind = TestKind::Unit;
  RunOptions options = threads(1);
  options.time_options = TimeOptions{};
  options.time_options->ensure_time = true;
  options.time_options->unit = {0ns, 1ms};
  const std::vector<TestCompletion> done = run(options, list).completions();
  ASSERT_EQ(done.size(), 2U);
  EXPECT_EQ(done[0].outcome, TestOutcome::timed_out());
  EXPECT_EQ(done[1].outcome, TestOutcome::passed());
  ASSERT_TRUE(done[0].duration.has_value());
  EXPECT_GE(*done[0].duration, 2ms);
}

// A test past its hard timeout (the shorter of its own limit and the run's) is reported once, as
// the deadline passes and while it still runs; a sink that goes on (the console ends the run
// there instead) gets its completion as usual. A test within its limit is never reported.
TEST_F(RunControlTest, ATestPastItsHardTimeoutIsReportedOnceWhileItRuns) {
  for (const std::uint64_t count : {1U, 2U}) {
    SCOPED_TRACE(count);
    TestList list;
    list.add("t::long", sleeps_long).add("t::short", sleeps_briefly);
    list.storage[0].desc.timeout = 50ms;
    RunOptions options = threads(count);
    options.hard_timeout = 10s;
    const Recorder recorder = run(options, list);
    const std::vector<std::string> lines = recorder.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "timed out t::long"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "timed out t::short"), 0);
    EXPECT_LT(recorder.position_of("starting t::long"), recorder.position_of("timed out t::long"));
    EXPECT_LT(recorder.position_of("timed out t::long"),
              recorder.position_of("finished t::long ok"));
    for (const RunEvent& event : recorder.events) {
      if (const auto* timed_out = std::get_if<event::TestTimedOut>(&event)) {
        EXPECT_EQ(timed_out->limit, 50ms);
      }
    }
  }
}

TEST_F(RunControlTest, BenchmarksWithoutBenchRunOnceAsUnpaddedTests) {
  TestList list;
  list.add("t::bench", counting_bench).add("t::test", passes);
  bench_calls = 0;
  const Recorder recorder = run(threads(1), list);
  EXPECT_EQ(recorder.lines(),
            (std::vector<std::string>{"filtered out 0", "run start 2", "starting t::bench",
                                      "finished t::bench ok", "starting t::test",
                                      "finished t::test ok"}));
  EXPECT_EQ(bench_calls.load(), 1);
  EXPECT_EQ(recorder.completions()[0].desc.name_alignment(), NameAlignment::Unpadded);
}

TEST_F(RunControlTest, BenchIgnoresTestsAndMeasuresBenchmarksAfterThem) {
  TestList list;
  list.add("t::bench", counting_bench).add("t::test", passes);
  RunOptions options = threads(1);
  options.bench_benchmarks = true;
  options.run_ordinary_tests = false;
  bench_calls = 0;
  const Recorder recorder = run(options, list);
  EXPECT_EQ(recorder.lines(),
            (std::vector<std::string>{"filtered out 0", "run start 2", "starting t::test",
                                      "finished t::test ignored", "starting t::bench",
                                      "finished t::bench bench"}));
  const TestCompletion bench = recorder.completions()[1];
  EXPECT_EQ(bench.desc.name_alignment(), NameAlignment::RightPadded);
  EXPECT_GT(bench_calls.load(), 1);
  EXPECT_GT(bench.outcome.samples.ns_iter_summ.max, 0.0);
}

TEST_F(RunControlTest, FailFastSingleThreadedStopsAtFirstFailure) {
  TestList list;
  list.add("t::a", passes).add("t::b", returns_text).add("t::c", fails_check).add("t::d", passes);
  RunOptions options = threads(1);
  options.fail_fast = true;
  EXPECT_EQ(
      run(options, list).lines(),
      (std::vector<std::string>{"filtered out 0", "run start 4", "starting t::a",
                                "finished t::a ok", "starting t::b", "finished t::b failed"}));
}

TEST_F(RunControlTest, FailFastMultiThreadedAbandonsRunningTests) {
  // A run refers to its descriptors, and the abandoned threads read theirs after this test: the
  // list lives for the rest of the program, as registered tests do.
  static TestList& list = TestList::kept([](TestList& kept) {
    kept.add("t::a", abandoned_sleeper)
        .add("t::b", abandoned_sleeper)
        .add("t::c", returns_text)
        .add("t::d", passes);
  });
  RunOptions options = threads(3);
  options.fail_fast = true;
  abandoned_running = 2;
  const Recorder recorder = run(options, list);
  EXPECT_EQ(recorder.lines(),
            (std::vector<std::string>{"filtered out 0", "run start 4", "starting t::a",
                                      "starting t::b", "starting t::c", "finished t::c failed"}));
  // The abandoned threads keep running; let them end before the next test.
  while (abandoned_running.load() != 0) std::this_thread::sleep_for(10ms);
}

TEST_F(RunControlTest, MultiThreadedWarnsOnceAboutEachLongRunningTest) {
  TestList list;
  list.add("t::quick", passes).add("t::slow1", sleeps_long).add("t::slow2", sleeps_long);
  const Recorder recorder = run(threads(3), list, {100ms});
  const std::vector<std::string> lines = recorder.lines();
  EXPECT_EQ(lines.size(), 10U);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "timeout t::quick"), 0);
  for (const std::string name : {"t::slow1", "t::slow2"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "timeout " + name), 1) << name;
    EXPECT_LT(recorder.position_of("starting " + name), recorder.position_of("timeout " + name));
    EXPECT_LT(recorder.position_of("timeout " + name),
              recorder.position_of("finished " + name + " ok"));
  }
}

TEST_F(RunControlTest, SingleThreadedNeverWarns) {
  TestList list;
  list.add("t::slow", sleeps_long);
  EXPECT_EQ(run(threads(1), list, {50ms}).lines(),
            (std::vector<std::string>{"filtered out 0", "run start 1", "starting t::slow",
                                      "finished t::slow ok"}));
}

TEST_F(RunControlTest, MultiThreadedReportsInCompletionOrder) {
  TestList list;
  list.add("t::slow", sleeps_long).add("t::fast", passes);
  EXPECT_EQ(
      run(threads(2), list).lines(),
      (std::vector<std::string>{"filtered out 0", "run start 2", "starting t::slow",
                                "starting t::fast", "finished t::fast ok", "finished t::slow ok"}));
}

TestList ten_tests() {
  TestList list;
  for (int i = 0; i < 10; ++i) list.add("shuffle::test_0" + std::to_string(i), passes);
  return list;
}

std::vector<std::string> started_names(const Recorder& recorder) {
  std::vector<std::string> names;
  for (const RunEvent& event : recorder.events) {
    if (const auto* starting = std::get_if<event::TestStarting>(&event)) {
      names.push_back(starting->desc.name());
    }
  }
  return names;
}

TEST_F(RunControlTest, SeededShuffleIsReproducibleAndReportsItsSeed) {
  TestList list = ten_tests();
  RunOptions options = threads(1);
  options.shuffle_seed = 42;
  const Recorder first = run(options, list);
  const Recorder second = run(options, list);
  EXPECT_EQ(first.lines()[1], "run start 10 seed 42");
  EXPECT_EQ(started_names(first), started_names(second));
  std::vector<std::string> registered;
  for (const RegisteredTest& test : list.storage) registered.push_back(test.desc.name);
  EXPECT_NE(started_names(first), registered);
}

TEST_F(RunControlTest, ShuffleWithoutSeedTakesOneFromTheClock) {
  TestList list = ten_tests();
  RunOptions options = threads(1);
  options.shuffle = true;
  const Recorder recorder = run(options, list);
  const auto& start = std::get<event::RunStart>(recorder.events[1]);
  ASSERT_TRUE(start.shuffle_seed.has_value());
  // Replaying the clock's seed gives the same order.
  options.shuffle = false;
  options.shuffle_seed = start.shuffle_seed;
  EXPECT_EQ(started_names(run(options, list)), started_names(recorder));
}

TEST_F(RunControlTest, SinkErrorEndsTheRunAtOnce) {
  TestList list;
  list.add("t::a", passes).add("t::b", passes);
  std::vector<std::string> seen;
  const RunEventSink sink = [&](const RunEvent& event) -> Status {
    seen.push_back(describe(event));
    if (seen.size() == 4) return IoError{"Broken pipe (os error 32)"};
    return ok_status();
  };
  const Status status = execute_run(threads(1), list.span(), sink);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().description, "Broken pipe (os error 32)");
  EXPECT_EQ(seen, (std::vector<std::string>{"filtered out 0", "run start 2", "starting t::a",
                                            "finished t::a ok"}));
}

TEST(OutcomeAfterJoin, ThreadFailureOnlyOverridesSuccess) {
  EXPECT_EQ(outcome_after_join(TestOutcome::passed(), true),
            TestOutcome::failed_with("panicked after reporting success"));
  EXPECT_EQ(outcome_after_join(TestOutcome::passed(), false), TestOutcome::passed());
  EXPECT_EQ(outcome_after_join(TestOutcome::failed(), true), TestOutcome::failed());
  EXPECT_EQ(outcome_after_join(TestOutcome::ignored(), true), TestOutcome::ignored());
}

}  // namespace
}  // namespace vesk::runner
