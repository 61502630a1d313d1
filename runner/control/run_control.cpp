// execute_run: the run's steps, and the single- and multi-threaded loops that start tests and
// turn their completions into events.
#include "runner/control/run_control.hpp"

#include <malloc.h>

#include <atomic>
#include <map>
#include <type_traits>
#include <variant>

#include "runner/control/launch.hpp"
#include "runner/control/selection.hpp"
#include "runner/control/shuffle.hpp"
#include "vesk/failure.hpp"

namespace vesk::runner {
namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  std::uint64_t run_index;
  RegisteredTest test;
};

struct Plan {
  std::vector<Entry> tests;
  std::vector<Entry> benchmarks;
};

bool is_benchmark(const RegisteredTest& test) {
  return std::holds_alternative<BenchFunction>(test.body);
}

// Steps 1 and 2: benchmarks that are not measured run once as tests; benchmarks are padded.
Plan plan_run(std::vector<RegisteredTest> selected, bool bench_benchmarks) {
  Plan plan;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    RegisteredTest& test = selected[i];
    if (!bench_benchmarks && is_benchmark(test)) {
      test.body = BenchAsTest{std::get<BenchFunction>(test.body)};
    }
    const bool benchmark = is_benchmark(test);
    test.desc.name_alignment = benchmark ? NameAlignment::RightPadded : NameAlignment::Unpadded;
    (benchmark ? plan.benchmarks : plan.tests).push_back({i, std::move(test)});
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

void shuffle_entries(std::uint64_t seed, std::vector<Entry>& entries) {
  // shuffle_order permutes tests; the run indexes travel with them through the name lookup.
  std::vector<RegisteredTest> tests;
  for (const Entry& entry : entries) tests.push_back(entry.test);
  std::multimap<std::string, std::uint64_t> indexes;
  for (const Entry& entry : entries) indexes.emplace(entry.test.desc.name, entry.run_index);
  shuffle_order(seed, tests);
  std::vector<Entry> shuffled;
  for (RegisteredTest& test : tests) {
    const auto found = indexes.find(test.desc.name);
    shuffled.push_back({found->second, std::move(test)});
    indexes.erase(found);
  }
  entries = std::move(shuffled);
}

// The run loop's state: threads of started tests not yet reported, keyed by run index.
class TestRunner {
 public:
  TestRunner(const RunOptions& options, const RunEventSink& sink, std::chrono::nanoseconds warning)
      : options_(options),
        launch_{options.run_ordinary_tests, options.no_capture, options.time_options},
        sink_(sink),
        warning_(warning) {}

  Status run_single(const std::vector<Entry>& tests) {
    for (const Entry& entry : tests) {
      VESK_TRY(start(entry));
      bool failed = false;
      VESK_TRY(finish(queue_->pop(), failed));
      if (failed && options_.fail_fast) break;
    }
    return ok_status();
  }

  Status run_multi(const std::vector<Entry>& tests, std::uint64_t thread_count) {
    std::size_t next = 0;
    while (next < tests.size() || !running_.empty()) {
      while (running_.size() < thread_count && next < tests.size()) {
        const Entry& entry = tests[next++];
        deadlines_.push_back({Clock::now() + warning_, &entry});
        VESK_TRY(start(entry));
      }
      std::optional<TestCompletion> completion;
      VESK_TRY(wait_for_completion(completion));
      bool failed = false;
      VESK_TRY(finish(std::move(*completion), failed));
      // Tests still running are abandoned: their threads detach when running_ goes.
      if (failed && options_.fail_fast) break;
    }
    return ok_status();
  }

  Status run_benchmarks(const std::vector<Entry>& benchmarks) {
    for (const Entry& entry : benchmarks) {
      VESK_TRY(sink_(event::TestStarting{entry.test.desc}));
      VESK_TRY(sink_(event::TestFinished{run_benchmark(entry.run_index, entry.test, launch_)}));
    }
    return ok_status();
  }

 private:
  // Points into the run's list of tests, which outlives the loop.
  struct Deadline {
    Clock::time_point at;
    const Entry* entry;
  };

  Status start(const Entry& entry) {
    VESK_TRY(sink_(event::TestStarting{entry.test.desc}));
    running_.emplace(entry.run_index, launch_test(entry.run_index, entry.test, launch_, queue_));
    return ok_status();
  }

  Status finish(TestCompletion completion, bool& failed) {
    const auto found = running_.find(completion.run_index);
    if (found != running_.end()) {
      if (found->second) {
        completion.outcome =
            outcome_after_join(std::move(completion.outcome), found->second->join());
      }
      running_.erase(found);
    }
    failed = completion.outcome.is_failure();
    return sink_(event::TestFinished{std::move(completion)});
  }

  // Each wait ends at the earliest deadline at most, so warnings come on time.
  Status wait_for_completion(std::optional<TestCompletion>& completion) {
    while (!completion) {
      completion = deadlines_.empty() ? std::optional(queue_->pop())
                                      : queue_->pop_until(deadlines_.front().at);
      VESK_TRY(warn_expired(completion ? completion->run_index : no_index));
    }
    return ok_status();
  }

  Status warn_expired(std::uint64_t just_completed) {
    const Clock::time_point now = Clock::now();
    while (!deadlines_.empty() && deadlines_.front().at <= now) {
      const Deadline expired = std::move(deadlines_.front());
      deadlines_.pop_front();
      if (still_running(expired.entry->run_index, just_completed)) {
        VESK_TRY(sink_(event::TestTimeout{expired.entry->test.desc}));
      }
    }
    return ok_status();
  }

  bool still_running(std::uint64_t run_index, std::uint64_t just_completed) const {
    return run_index != just_completed && running_.contains(run_index) && !queue_->holds(run_index);
  }

  static constexpr std::uint64_t no_index = ~std::uint64_t{0};

  const RunOptions& options_;
  LaunchOptions launch_;
  const RunEventSink& sink_;
  std::chrono::nanoseconds warning_;
  std::shared_ptr<CompletionQueue> queue_ = std::make_shared<CompletionQueue>();
  std::map<std::uint64_t, std::optional<runtime::Thread>> running_;
  std::deque<Deadline> deadlines_;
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

}  // namespace

Status execute_run(const RunOptions& options, std::span<const RegisteredTest* const> tests,
                   const RunEventSink& sink, const EnvLookup& env,
                   const RunControlSettings& settings) {
  std::vector<RegisteredTest> selected = select_tests(options, tests);
  const std::uint64_t selected_count = selected.size();
  Plan plan = plan_run(std::move(selected), options.bench_benchmarks);
  VESK_TRY(sink(event::FilteredOut{tests.size() - selected_count}));
  const std::optional<std::uint64_t> seed = run_seed(options);
  VESK_TRY(sink(event::RunStart{selected_count, seed}));
  const std::uint64_t thread_count = effective_thread_count(options, env);
  if (seed) shuffle_entries(*seed, plan.tests);

  const SharedArenaScope arena(thread_count == 1 || plan.tests.size() <= 1);
  TestRunner runner(options, sink, settings.long_running_warning);
  VESK_TRY(thread_count > 1 ? runner.run_multi(plan.tests, thread_count)
                            : runner.run_single(plan.tests));
  if (options.bench_benchmarks) VESK_TRY(runner.run_benchmarks(plan.benchmarks));
  return ok_status();
}

}  // namespace vesk::runner
