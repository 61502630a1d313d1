// The console driver: runs or lists the tests and feeds the report formatter and the tally.
#include "runner/console/console.hpp"

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

#include "runner/console/crash_report.hpp"
#include "runner/control/running_tests.hpp"
#include "runner/formatters/formatters.hpp"

namespace vesk::runner {
namespace {

bool is_benchmark(const RegisteredTest& test) {
  return std::holds_alternative<BenchFunction>(test.body);
}

/// The length of the longest benchmark name; only padded (benchmark) names ever use it.
std::uint64_t benchmark_name_width(std::span<const RegisteredTest* const> tests) {
  std::size_t width = 0;
  for (const RegisteredTest* test : tests) {
    if (is_benchmark(*test)) width = std::max(width, test->desc.name.size());
  }
  return width;
}

/// The log sink when a log file is asked for; the error when it cannot be created.
IoResult<std::unique_ptr<ReportSink>> open_log(const RunOptions& options) {
  if (!options.log_file) return std::unique_ptr<ReportSink>{};
  return make_file_sink(*options.log_file);
}

std::unique_ptr<ReportSink> stdout_unless_given(std::unique_ptr<ReportSink> sink) {
  return sink ? std::move(sink) : make_stdout_sink();
}

}  // namespace

IoResult<bool> run_console(const RunOptions& options, std::span<const RegisteredTest* const> tests,
                           const EnvLookup& env, std::unique_ptr<ReportSink> sink,
                           const RunControlSettings& settings) {
  const std::uint64_t thread_count = effective_thread_count(options, env);
  const bool multithreaded = thread_count > 1;
  std::unique_ptr<ReportFormatter> formatter = make_formatter(
      options, benchmark_name_width(tests), multithreaded, stdout_unless_given(std::move(sink)));

  RunTally tally;
  tally.show_output = options.show_output;
  IoResult<std::unique_ptr<ReportSink>> log = open_log(options);
  if (!log) return log.error();
  tally.log_sink = std::move(log.value());

  const auto start = std::chrono::steady_clock::now();
  // One more than the threads: a test can also run on this thread (benchmarks, a thread refused).
  CrashScope crash_scope(*formatter, tally, static_cast<std::size_t>(thread_count) + 1);
  const RunEventSink apply = [&](const RunEvent& event) {
    return crash_scope.busy([&] {
      const Status applied = apply_run_event(event, *formatter, tally);
      // The completion is in the tally now, so the test no longer counts as running.
      if (const auto* finished = std::get_if<event::TestFinished>(&event)) {
        running_tests::release(finished->completion.run_index);
      }
      return applied;
    });
  };
  VESK_TRY(execute_run(options, tests, apply, env, settings));
  tally.exec_time = RunDuration{std::chrono::steady_clock::now() - start};
  return crash_scope.busy([&] { return formatter->end_run(tally); }, true);
}

Status list_console(const RunOptions& options, std::span<const RegisteredTest* const> tests,
                    std::unique_ptr<ReportSink> sink) {
  std::unique_ptr<ReportFormatter> formatter =
      make_listing_formatter(options.format, stdout_unless_given(std::move(sink)));

  ListingTally tally;
  IoResult<std::unique_ptr<ReportSink>> log = open_log(options);
  if (!log) return log.error();
  tally.log_sink = std::move(log.value());

  VESK_TRY(formatter->begin_listing());
  for (const RegisteredTest& test : select_tests(options, tests)) {
    const bool benchmark = is_benchmark(test);
    const std::string_view kind = benchmark ? "benchmark" : "test";
    ++(benchmark ? tally.benchmarks : tally.tests);
    if (test.desc.ignore) ++tally.ignored;
    VESK_TRY(formatter->list_test(test.desc, kind));
    if (tally.log_sink) {
      VESK_TRY(tally.log_sink->put_plain(std::string(kind) + " " + test.desc.name + "\n"));
    }
  }
  return formatter->end_listing(tally);
}

Status apply_run_event(const RunEvent& event, ReportFormatter& formatter, RunTally& tally) {
  return std::visit(
      [&](const auto& e) -> Status {
        using Event = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<Event, event::FilteredOut>) {
          tally.filtered_out = e.count;
          return ok_status();
        } else if constexpr (std::is_same_v<Event, event::RunStart>) {
          tally.total = e.test_count;
          return formatter.begin_run(e.test_count, e.shuffle_seed);
        } else if constexpr (std::is_same_v<Event, event::TestStarting>) {
          return formatter.test_starting(e.desc);
        } else if constexpr (std::is_same_v<Event, event::TestTimeout>) {
          return formatter.test_running_long(e.desc);
        } else {
          const TestCompletion& completion = e.completion;
          VESK_TRY(log_completion(tally, completion));
          std::optional<TestDuration> duration;
          if (completion.duration) duration = TestDuration{*completion.duration};
          // The formatter sees the tally as it was before this test.
          VESK_TRY(formatter.test_finished(completion.desc, completion.outcome, duration,
                                           completion.captured_output, tally));
          tally_completion(tally, completion);
          return ok_status();
        }
      },
      event);
}

}  // namespace vesk::runner
