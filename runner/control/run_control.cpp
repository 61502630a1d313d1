// execute_run: the run's steps, and the single- and multi-threaded loops that start tests and
// turn their completions into events.
#include "runner/control/run_control.hpp"

#include <malloc.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "runner/control/deadlines.hpp"
#include "runner/control/isolation.hpp"
#include "runner/control/launch.hpp"
#include "runner/control/launch_lanes.hpp"
#include "runner/control/running_tests.hpp"
#include "runner/control/selection.hpp"
#include "runner/control/shuffle.hpp"
#include "runtime/failure/debugger_break.hpp"
#include "runtime/failure/raise.hpp"
#include "runtime/process/death_checks.hpp"

namespace vesk::runner {
namespace {

using Clock = std::chrono::steady_clock;

// A selected entry as the run uses it: the registered descriptor referred to, not copied.
struct Entry {
  std::uint64_t run_index;
  TestRef desc;
  TestBody body;
};

struct Plan {
  std::vector<Entry> tests;
  std::vector<Entry> benchmarks;
};

// Steps 1 and 2: benchmarks that are not measured run once as tests; benchmarks are padded.
Plan plan_run(const std::vector<SelectedTest>& selected, bool bench_benchmarks) {
  Plan plan;
  const auto benchmarks = static_cast<std::size_t>(
      std::count_if(selected.begin(), selected.end(), [bench_benchmarks](const SelectedTest& test) {
        return bench_benchmarks && std::holds_alternative<BenchFunction>(test.test->body);
      }));
  // Sized once: a run of many tests never holds two copies of either list while it grows.
  plan.tests.reserve(selected.size() - benchmarks);
  plan.benchmarks.reserve(benchmarks);
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const RegisteredTest& test = *selected[i].test;
    TestBody body = test.body;
    if (!bench_benchmarks && std::holds_alternative<BenchFunction>(body)) {
      body = BenchAsTest{std::get<BenchFunction>(body)};
    }
    const bool benchmark = std::holds_alternative<BenchFunction>(body);
    const TestRef desc(test.desc, selected[i].ignore,
                       benchmark ? NameAlignment::RightPadded : NameAlignment::Unpadded);
    (benchmark ? plan.benchmarks : plan.tests).push_back({i, desc, body});
  }
  return plan;
}

std::optional<std::uint64_t> run_seed(const RunOptions& options) {
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.shuffle) return std::nullopt;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) {
    runtime::raise_failure(
        "Failed to get system time: the system clock is set before 1970-01-01 00:00:00 UTC");
  }
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

IsolationRule isolation_rule(const RunOptions& options) {
  // Forced into this process, for a debugger: no test has a process of its own.
  if (options.force_run_in_process) return IsolationRule::Never;
  return options.isolation == Isolation::Process ? IsolationRule::Always : IsolationRule::WhenAsked;
}

LaunchOptions launch_options(const RunOptions& options) {
  return {options.run_ordinary_tests, options.no_capture,   options.time_options,
          isolation_rule(options),    options.hard_timeout, options.measure_times};
}

// The tasks of the tests running at once, the lanes that start and join their threads, the queue
// their completions come back through and the one lanes give joined tasks back on. A test thread
// abandoned by fail-fast may still write to its task and push after the run, so a crew with
// abandoned threads is never freed.
struct Crew {
  Crew(std::size_t size, LaunchOptions launch) : options(std::move(launch)), tasks(size) {}
  ~Crew() = default;
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // One lane at first, if any; the others once the run has started enough tests to pay for their
  // threads (a run of 100 empty tests took 40% longer with 4 lanes from the start than with 1).
  // None while only one test can run at once: a run of one test gains nothing from a lane, and
  // starting one cost its start-up a tenth to a fifth more. Otherwise counted for the tasks
  // (twice the tests at once): with 2 or 3 at once, as many lanes as tests took 3-6% more time
  // for 10,000 empty tests.
  void open_lanes(std::size_t at_once, std::size_t processors) {
    wanted_lanes = at_once < 2 ? 0 : lane_count(tasks.size(), processors);
    if (wanted_lanes == 0) return;  // The runner's thread starts and joins each thread itself.
    spin = handover_spin(wanted_lanes, processors);
    lanes.reserve(wanted_lanes);
    lanes.push_back(std::make_unique<LaunchLane>(joined, spin));
  }

  void grow_lanes(std::uint64_t started) {
    constexpr std::uint64_t tests_per_lane = 256;
    if (lanes.size() < wanted_lanes && started >= lanes.size() * tests_per_lane) {
      lanes.push_back(std::make_unique<LaunchLane>(joined, spin));
    }
  }

  // Ends the lanes, and detaches the threads of tests still running; true when there were any.
  bool close() {
    bool abandoned = false;
    for (const std::unique_ptr<LaunchLane>& lane : lanes) abandoned |= lane->stop(tasks);
    for (TestTask& task : tasks) {
      if (!task.has_thread) continue;
      task.thread.detach();
      abandoned = true;
    }
    return abandoned;
  }

  LaunchOptions options;
  CompletionQueue queue;
  CompletionQueue joined;
  std::vector<TestTask> tasks;
  std::vector<std::unique_ptr<LaunchLane>> lanes;
  std::chrono::nanoseconds spin{0};  ///< How long the runner's thread spins for a completion.
  std::size_t wanted_lanes = 0;
};

std::size_t processor_count() noexcept {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    return std::max(1U, std::thread::hardware_concurrency());
  }
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
}

// Crews whose threads were abandoned, kept for good (and reachable, so leak checkers see no
// leak).
std::vector<Crew*>& abandoned_crews() {
  static auto* const crews = new std::vector<Crew*>;
  return *crews;
}

// When a running test's long-running warning is due.
struct Watch {
  Clock::time_point deadline;
  std::uint64_t start_order = 0;
  bool busy = false;     // The task holds a test that has not been reported yet.
  bool pending = false;  // The warning is still to be given.
  bool joining = false;  // Reported, its thread not yet joined by its lane.
};

// The run loop's state: the tasks of started tests not yet reported.
class TestRunner {
 public:
  TestRunner(const RunOptions& options, const RunEventSink& sink, std::chrono::nanoseconds warning,
             std::size_t capacity)
      : options_(options),
        sink_(sink),
        warning_(warning),
        crew_(new Crew(capacity, launch_options(options))),
        watches_(capacity),
        hard_deadlines_(capacity) {}

  ~TestRunner() {
    if (crew_->close()) {
      abandoned_crews().push_back(crew_);
    } else {
      delete crew_;
    }
  }
  TestRunner(const TestRunner&) = delete;
  TestRunner& operator=(const TestRunner&) = delete;

  Status run_single(std::span<const Entry> tests) {
    one_at_a_time_ = true;
    if (retries_ != 0) return run_single_retrying(tests);
    for (const Entry& entry : tests) {
      VESK_TRY(start(entry, 0));
      TestTask* completed = nullptr;
      VESK_TRY(wait_for_completion(completed));
      bool failed = false;
      VESK_TRY(finish(*completed, failed));
      if (failed && options_.fail_fast) return stop();
    }
    return ok_status();
  }

  // As run_single, a test's retries running before the next test starts.
  Status run_single_retrying(std::span<const Entry> tests) {
    for (const Entry& entry : tests) {
      VESK_TRY(start(entry, 0));
      bool failed = false;
      while (running_ != 0) {
        TestTask* completed = nullptr;
        VESK_TRY(wait_for_completion(completed));
        VESK_TRY(finish(*completed, failed));
      }
      if (failed && options_.fail_fast) return stop();
    }
    return ok_status();
  }

  // Once, before the first run_multi, for `at_once` tests at once.
  void open_lanes(std::size_t at_once, std::size_t processors) {
    crew_->open_lanes(at_once, processors);
  }

  Status run_multi(std::span<const Entry> tests, std::uint64_t thread_count) {
    std::size_t next = 0;
    while (next < tests.size() || running_ != 0) {
      while (running_ < thread_count && next < tests.size()) {
        const std::size_t index = free_task();
        watches_[index] = {Clock::now() + warning_, next_order_++, true, true};
        VESK_TRY(start(tests[next++], index));
      }
      TestTask* completed = nullptr;
      VESK_TRY(wait_for_completion(completed));
      bool failed = false;
      VESK_TRY(finish(*completed, failed));
      // Tests still running are abandoned: their threads detach when the runner goes.
      if (failed && options_.fail_fast) return stop();
    }
    return ok_status();
  }

  /// Fail-fast ended the run, or (--until-fail) a test failed in it so far.
  [[nodiscard]] bool stopped() const noexcept { return stopped_; }
  [[nodiscard]] bool any_failed() const noexcept { return failures_ != 0; }

  Status run_benchmarks(const std::vector<Entry>& benchmarks) {
    hold_.release();  // Benchmarks run on this thread, with its own processors.
    for (const Entry& entry : benchmarks) {
      VESK_TRY(sink_(event::TestStarting{entry.desc}));
      VESK_TRY(sink_(event::TestFinished{
          run_benchmark(entry.run_index, entry.desc, entry.body, crew_->options)}));
    }
    return ok_status();
  }

 private:
  // A task neither running nor being joined. With twice as many tasks as tests at once one is
  // almost always free; else a lane gives one back as soon as it has joined a thread that has
  // already pushed its completion.
  std::size_t free_task() {
    while (TestTask* back = crew_->joined.try_pop()) watches_[index_of(*back)].joining = false;
    for (;;) {
      for (std::size_t index = 0; index < watches_.size(); ++index) {
        if (!watches_[index].busy && !watches_[index].joining) return index;
      }
      watches_[index_of(crew_->joined.pop(crew_->spin))].joining = false;
    }
  }

  Status stop() {
    stopped_ = true;
    return ok_status();
  }

  Status start(const Entry& entry, std::size_t index) {
    VESK_TRY(sink_(event::TestStarting{entry.desc}));
    launch(entry, index);
    return ok_status();
  }

  // start without its event: a retry is the same test, started once as far as reports go.
  void launch(const Entry& entry, std::size_t index) {
    TestTask& task = crew_->tasks[index];
    task.run_index = entry.run_index;
    task.desc = entry.desc;
    task.body = entry.body;
    task.options = &crew_->options;
    task.queue = &crew_->queue;
    task.completion.run_index = no_index;  // Not this test's completion until it is filled in.
    task.lane = nullptr;
    watches_[index].busy = true;
    // The clock is read only for a test that has a limit. An isolated test's limit ends only its
    // process, which its own thread watches.
    // Under --break a test may stand still in the debugger for as long as it takes.
    const std::optional<std::chrono::nanoseconds> limit =
        runs_isolated(task) || options_.break_on_failure
            ? std::nullopt
            : hard_timeout_of(entry.desc.registered(), options_.hard_timeout);
    if (limit) {
      hard_deadlines_.arm(index, Clock::now(), limit);
    } else {
      hard_deadlines_.disarm(index);
    }
    ++running_;
    if (crew_->lanes.empty() || !runs_on_a_thread(task) || last_lengthy_) {
      launch_test(task, start_hold());
    } else {
      claim_running_slot(task);
      crew_->grow_lanes(next_order_);
      crew_->lanes[next_lane_]->start(task);
      next_lane_ = (next_lane_ + 1) % crew_->lanes.size();
    }
  }

  // A test started by a lane is reported at once: its lane joins the thread meanwhile (its body
  // pushed the completion as its last act, so it cannot fail after it), and the task is reused
  // once the lane gives it back.
  Status finish(TestTask& task, bool& failed) {
    if (task.launch_error) std::rethrow_exception(std::exchange(task.launch_error, nullptr));
    TestCompletion completion = std::move(task.completion);
    watches_[index_of(task)] = {};
    if (task.lane != nullptr) {
      note_ran(task.ran);
      watches_[index_of(task)].joining = true;
      task.lane->join(task);
    } else if (task.has_thread) {
      task.has_thread = false;
      note_ran(task.ran);
      completion.outcome = outcome_after_join(std::move(completion.outcome), task.thread.join());
    }
    hard_deadlines_.disarm(index_of(task));
    --running_;
    failed = completion.outcome.is_failure();
    if (tracking_) [[unlikely]] {
      return finish_tracked(Entry{task.run_index, task.desc, task.body}, std::move(completion),
                            failed);
    }
    return sink_(event::TestFinished{std::move(completion)});
  }

  // With --retries a failed attempt is held and its test started again, and the result that
  // ends the test carries the held attempts; --until-fail counts the failures.
  Status finish_tracked(const Entry& entry, TestCompletion completion, bool& failed) {
    if (retries_ != 0) {
      const auto held = held_attempts_.find(completion.run_index);
      const std::size_t failures = held == held_attempts_.end() ? 0 : held->second.size();
      if (failed && failures < retries_) {
        held_attempts_[completion.run_index].push_back({std::move(completion.outcome),
                                                        completion.duration,
                                                        std::move(completion.captured_output)});
        failed = false;
        retry(entry);
        return ok_status();
      }
      if (held != held_attempts_.end()) {
        carry_attempts(completion, held->second);
        held_attempts_.erase(held);
      }
    }
    if (failed) ++failures_;
    return sink_(event::TestFinished{std::move(completion)});
  }

  static void carry_attempts(TestCompletion& completion, std::vector<FailedAttempt>& held) {
    TestOutcome& outcome = completion.outcome;
    outcome.earlier_attempts = std::make_shared<const std::vector<FailedAttempt>>(std::move(held));
    if (outcome.kind == TestOutcome::Kind::Passed) outcome.kind = TestOutcome::Kind::Flaky;
  }

  // The next attempt takes the slot the failed one leaves: its completion is not reported, so the
  // console does not release it.
  void retry(const Entry& entry) {
    running_tests::release(entry.run_index);
    if (one_at_a_time_) {
      launch(entry, 0);
      return;
    }
    const std::size_t index = free_task();
    watches_[index] = {Clock::now() + warning_, next_order_++, true, true};
    launch(entry, index);
  }

  void note_ran(std::chrono::nanoseconds ran) {
    last_lengthy_ = ran >= lengthy_test;
    quick_streak_ = ran < quick_test ? quick_streak_ + 1 : 0;
  }

  // Without lanes, a test that ends before the runner's thread could have started another gains
  // nothing from a processor of its own, and its start and end there each cost a wake-up: after
  // a streak of such tests the next one starts on the runner's processor. A streak, not one
  // quick test, so that a long test among short ones seldom starts where the runner waits.
  RunnerHold* start_hold() {
    constexpr unsigned quick_streak = 8;
    if (one_at_a_time_ || (crew_->lanes.empty() && quick_streak_ >= quick_streak)) return &hold_;
    hold_.release();
    return nullptr;
  }

  std::size_t index_of(const TestTask& task) const noexcept {
    return static_cast<std::size_t>(&task - crew_->tasks.data());
  }

  // Each wait ends at the earliest deadline at most, so warnings and timeouts come on time. The
  // timeouts are looked at before each wait, so a stream of completions cannot hold them off.
  Status wait_for_completion(TestTask*& completed) {
    while (completed == nullptr) {
      VESK_TRY(time_out_expired());
      const std::optional<Clock::time_point> deadline =
          earlier(earliest_deadline(), hard_deadlines_.earliest());
      const std::chrono::nanoseconds spin = crew_->spin;
      completed = deadline ? crew_->queue.pop_until(*deadline, spin) : &crew_->queue.pop(spin);
      VESK_TRY(warn_expired(completed != nullptr ? completed->completion.run_index : no_index));
    }
    return ok_status();
  }

  static std::optional<Clock::time_point> earlier(std::optional<Clock::time_point> a,
                                                  std::optional<Clock::time_point> b) {
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
  }

  // A test past its hard timeout whose completion has not come in: the sink ends the run on it
  // (or, if it returns, the test goes on running without a deadline).
  Status time_out_expired() {
    const Clock::time_point now = Clock::now();
    while (const std::optional<std::size_t> index = hard_deadlines_.expired(now)) {
      hard_deadlines_.disarm(*index);
      const TestTask& task = crew_->tasks[*index];
      if (crew_->queue.holds(task.run_index)) continue;
      VESK_TRY(
          sink_(event::TestTimedOut{task.desc, task.run_index, hard_deadlines_.limit(*index)}));
    }
    return ok_status();
  }

  std::optional<Clock::time_point> earliest_deadline() const {
    std::optional<Clock::time_point> earliest;
    for (const Watch& watch : watches_) {
      if (watch.pending && (!earliest || watch.deadline < *earliest)) earliest = watch.deadline;
    }
    return earliest;
  }

  // Warnings due at once go out in the order their tests started.
  Status warn_expired(std::uint64_t just_completed) {
    const Clock::time_point now = Clock::now();
    for (;;) {
      Watch* due = nullptr;
      for (Watch& watch : watches_) {
        if (!watch.pending || watch.deadline > now) continue;
        if (due == nullptr || watch.start_order < due->start_order) due = &watch;
      }
      if (due == nullptr) return ok_status();
      due->pending = false;
      const TestTask& task = crew_->tasks[static_cast<std::size_t>(due - watches_.data())];
      if (task.run_index != just_completed && !crew_->queue.holds(task.run_index)) {
        VESK_TRY(sink_(event::TestTimeout{task.desc}));
      }
    }
  }

  static constexpr std::uint64_t no_index = ~std::uint64_t{0};

  const RunOptions& options_;
  const RunEventSink& sink_;
  std::chrono::nanoseconds warning_;
  Crew* crew_;
  std::vector<Watch> watches_;
  Deadlines hard_deadlines_;
  std::uint64_t running_ = 0;
  std::uint64_t next_order_ = 0;
  std::size_t next_lane_ = 0;
  RunnerHold hold_;            ///< While tests run one at a time, or quick ones without lanes.
  unsigned quick_streak_ = 0;  ///< Tests reported in a row that ran under `quick_test`.
  bool last_lengthy_ = false;  ///< The test last reported was lengthy: start the next directly.
  bool one_at_a_time_ = false;
  std::uint32_t retries_ = options_.retries;
  /// Completions need more than a report: retries to hold, or failures to count.
  bool tracking_ = options_.retries != 0 || options_.until_fail;
  bool stopped_ = false;
  std::uint64_t failures_ = 0;
  std::unordered_map<std::uint64_t, std::vector<FailedAttempt>> held_attempts_;
};

// While at most one test runs at a time, its thread allocates from the main arena instead of
// creating an arena of its own (a mapping and its page faults): the runner's thread only waits.
class SharedArenaScope {
 public:
  explicit SharedArenaScope(bool one_at_a_time) : active_(one_at_a_time) {
    if (active_) mallopt(M_ARENA_MAX, 1);
  }
  ~SharedArenaScope() {
    if (active_) mallopt(M_ARENA_MAX, 0);  // 0: the C library's own limit again.
  }
  SharedArenaScope(const SharedArenaScope&) = delete;
  SharedArenaScope& operator=(const SharedArenaScope&) = delete;

 private:
  bool active_;
};

// --break and --force-run-in-process, told to the runtime for the length of the run.
class InProcessScope {
 public:
  explicit InProcessScope(const RunOptions& options) {
    runtime::set_break_on_failure(options.break_on_failure);
    runtime::set_death_checks_in_process(options.force_run_in_process);
  }
  ~InProcessScope() {
    runtime::set_break_on_failure(false);
    runtime::set_death_checks_in_process(false);
  }
  InProcessScope(const InProcessScope&) = delete;
  InProcessScope& operator=(const InProcessScope&) = delete;
};
static_assert(TestRef::most_repeats == most_repeats);

// The repetitions one after another, each in the run's order and each once the one before has
// ended, so that --until-fail stops after whole repetitions. A repetition's entries name it, with
// run indices of their own.
template <typename RunTests>
Status run_repeated(const RunOptions& options, std::uint64_t selected_count,
                    const std::vector<Entry>& tests, const TestRunner& runner,
                    const RunTests& run_tests) {
  std::vector<Entry> round(tests.size());
  for (std::uint32_t repeat = 1; repeat <= options.repeat; ++repeat) {
    for (std::size_t i = 0; i < tests.size(); ++i) {
      round[i] = {tests[i].run_index + (repeat - 1) * selected_count,
                  tests[i].desc.repeated(repeat, options.repeat), tests[i].body};
    }
    VESK_TRY(run_tests(round));
    if (runner.stopped() || (options.until_fail && runner.any_failed())) break;
  }
  return ok_status();
}

}  // namespace

Status execute_run(const RunOptions& options, std::span<const RegisteredTest* const> tests,
                   const RunEventSink& sink, const RunControlSettings& settings,
                   std::optional<std::size_t> processors) {
  std::uint64_t selected_count = 0;
  Plan plan;
  {
    const std::vector<SelectedTest> selected = select_test_refs(options, tests);
    selected_count = selected.size();
    plan = plan_run(selected, options.bench_benchmarks);
  }
  VESK_TRY(sink(event::FilteredOut{tests.size() - selected_count}));
  const std::optional<std::uint64_t> seed = run_seed(options);
  // Every repetition counts: a run reports each of them as a result of its own.
  VESK_TRY(sink(event::RunStart{
      selected_count + plan.tests.size() * (std::uint64_t{options.repeat} - 1), seed}));
  const std::uint64_t thread_count = options.thread_count;
  if (seed) {
    shuffle_order(*seed, std::span(plan.tests),
                  [](const Entry& entry) -> std::string_view { return entry.desc.name(); });
  }

  const SharedArenaScope arena(thread_count == 1 || plan.tests.size() <= 1);
  const InProcessScope in_process(options);
  const std::size_t capacity = thread_count > 1
                                   ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                         thread_count, std::max<std::size_t>(plan.tests.size(), 1)))
                                   : 1;
  // Launch lanes join a reported test's thread while the next ones start: twice the tasks.
  TestRunner runner(options, sink, settings.long_running_warning,
                    thread_count > 1 ? 2 * capacity : capacity);
  if (thread_count > 1) runner.open_lanes(capacity, processors.value_or(processor_count()));
  const auto run_tests = [&](std::span<const Entry> entries) {
    return thread_count > 1 ? runner.run_multi(entries, thread_count) : runner.run_single(entries);
  };
  VESK_TRY(options.repeat == 1
               ? run_tests(plan.tests)
               : run_repeated(options, selected_count, plan.tests, runner, run_tests));
  if (options.bench_benchmarks) VESK_TRY(runner.run_benchmarks(plan.benchmarks));
  return ok_status();
}

}  // namespace vesk::runner
