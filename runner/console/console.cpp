// The console driver: runs or lists the tests and feeds the report formatter and the tally.
#include "runner/console/console.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

#include "runner/console/crash_report.hpp"
#include "runner/console/engine_protocol.hpp"
#include "runner/console/tally.hpp"
#include "runner/control/running_tests.hpp"
#include "runner/control/selection.hpp"
#include "runner/formatters/github_annotations.hpp"
#include "runner/formatters/report_formats.hpp"
#include "runner/formatters/terminal_sink.hpp"
#include "runtime/capture/capture.hpp"
#include "runtime/capture/held_output.hpp"

namespace vesk::runner {
namespace {

// A run asked to select at least one test (a CI filter with a typo must not pass green) fails
// after its complete report, with a line on standard error saying why.
bool required_tests_missing(const RunOptions& options, const RunTally& tally) {
  if (!options.require_tests || tally.total != 0) return false;
  static_cast<void>(runtime::detail::write_locked(
      STDERR_FILENO,
      "error: no test was selected, and --require-tests (or VESK_TEST_REQUIRE=1) needs one\n"));
  return true;
}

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

ReportSettings report_settings(const RunOptions& options,
                               std::span<const RegisteredTest* const> tests,
                               const RunControlSettings& control) {
  ReportSettings settings;
  settings.colored = options.colored;
  settings.name_width = benchmark_name_width(tests);
  settings.multithreaded = options.thread_count > 1;
  settings.time_options = options.time_options;
  settings.long_running_delay = control.long_running_warning;
  if (control.junit_root_word) settings.junit_root_word = *control.junit_root_word;
  settings.ci_details = control.unstable_options == UnstableOptions::allowed;
  settings.github_annotations = options.github_annotations;
  return settings;
}

std::unique_ptr<ReportSink> stdout_unless_given(std::unique_ptr<ReportSink> sink,
                                                const std::optional<std::string>& terminal) {
  return sink ? std::move(sink) : make_stdout_sink(terminal);
}

void begin_batch(ReportSink& listing, ReportSink* log) {
  listing.begin_group();
  if (log != nullptr) log->begin_group();
}

Status end_batch(ReportSink& listing, ReportSink* log) {
  VESK_TRY(listing.end_group());
  return log != nullptr ? log->end_group() : ok_status();
}

Status list_one(TestLister& lister, ListingTally& tally, const SelectedTest& selected) {
  const RegisteredTest& test = *selected.test;
  const bool benchmark = is_benchmark(test);
  const std::string_view kind = benchmark ? "benchmark" : "test";
  ++(benchmark ? tally.benchmarks : tally.tests);
  if (selected.ignore) ++tally.ignored;
  // Selection may have cleared its ignore flag.
  VESK_TRY(TestRef(test.desc, selected.ignore, test.desc.name_alignment)
               .visit([&](const TestDescriptor& desc) { return lister.list_test(desc, kind); }));
  if (!tally.log_sink) return ok_status();
  std::string line(kind);
  line += ' ';
  line += test.desc.name;
  line += '\n';
  return tally.log_sink->put_plain(line);
}

}  // namespace

IoResult<bool> run_console(const RunOptions& options, std::span<const RegisteredTest* const> tests,
                           std::unique_ptr<ReportSink> sink, const RunControlSettings& settings) {
  const ReportSettings report = report_settings(options, tests, settings);
  std::unique_ptr<ReportFormatter> formatter =
      report_format(options.format)
          .make_report(stdout_unless_given(std::move(sink), options.terminal), report);
  formatter = with_engine_report(options, report, std::move(formatter));
  // On standard error: GitHub reads workflow commands from both streams, and there they can
  // break no document on standard output.
  if (report.github_annotations) {
    formatter = std::make_unique<GithubAnnotations>(std::move(formatter), STDERR_FILENO);
  }

  RunTally tally;
  tally.show_output = options.show_output;
  tally.show_times = options.time_options.has_value();
  tally.retries = options.retries != 0;
  IoResult<std::unique_ptr<ReportSink>> log = open_log(options);
  if (!log) return log.error();
  tally.log_sink = std::move(log.value());

  const auto start = std::chrono::steady_clock::now();
  // One more than the threads: a test can also run on this thread (benchmarks, a thread refused).
  CrashScope crash_scope(*formatter, tally, static_cast<std::size_t>(options.thread_count) + 1);
  const RunEventSink apply = [&](const RunEvent& event) {
    if (const auto* timed_out = std::get_if<event::TestTimedOut>(&event)) {
      end_run_by_timeout(*timed_out);
    }
    // Output tests' threads hold back (without capture) was written before this event.
    runtime::flush_held_output();
    return crash_scope.busy([&] {
      const Status applied = apply_run_event(event, *formatter, tally);
      // The completion is in the tally now, so the test no longer counts as running.
      if (const auto* finished = std::get_if<event::TestFinished>(&event)) {
        running_tests::release(finished->completion.run_index);
      }
      return applied;
    });
  };
  VESK_TRY(execute_run(options, tests, apply, settings));
  tally.exec_time = RunDuration{std::chrono::steady_clock::now() - start};
  runtime::flush_held_output();
  IoResult<bool> ended = crash_scope.busy([&] { return formatter->end_run(tally); }, true);
  if (ended.ok() && required_tests_missing(options, tally)) return false;
  return ended;
}

Status list_console(const RunOptions& options, std::span<const RegisteredTest* const> tests,
                    std::unique_ptr<ReportSink> sink) {
  // A listing is never coloured.
  std::unique_ptr<ReportSink> out = stdout_unless_given(std::move(sink), std::nullopt);
  ReportSink& listing = *out;
  std::unique_ptr<TestLister> lister = report_format(options.format).make_listing(std::move(out));

  ListingTally tally;
  IoResult<std::unique_ptr<ReportSink>> log = open_log(options);
  if (!log) return log.error();
  tally.log_sink = std::move(log.value());

  VESK_TRY(lister->begin_listing());
  // Lines go out in batches rather than one write per name; the bytes are the same.
  constexpr std::size_t lines_per_write = 1024;
  std::size_t in_batch = 0;
  for (const SelectedTest& selected : select_test_refs(options, tests)) {
    if (in_batch == 0) begin_batch(listing, tally.log_sink.get());
    VESK_TRY(list_one(*lister, tally, selected));
    if (++in_batch == lines_per_write) {
      in_batch = 0;
      VESK_TRY(end_batch(listing, tally.log_sink.get()));
    }
  }
  if (in_batch != 0) VESK_TRY(end_batch(listing, tally.log_sink.get()));
  return lister->end_listing(tally);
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
          return e.desc.visit(
              [&](const TestDescriptor& desc) { return formatter.test_starting(desc); });
        } else if constexpr (std::is_same_v<Event, event::TestTimeout>) {
          return e.desc.visit(
              [&](const TestDescriptor& desc) { return formatter.test_running_long(desc); });
        } else if constexpr (std::is_same_v<Event, event::TestTimedOut>) {
          return ok_status();  // The run ends on it (end_run_by_timeout), not in a formatter.
        } else {
          const TestCompletion& completion = e.completion;
          VESK_TRY(log_completion(tally, completion));
          std::optional<TestDuration> duration;
          if (completion.duration) duration = TestDuration{*completion.duration};
          // The formatter sees the tally as it was before this test.
          VESK_TRY(completion.desc.visit([&](const TestDescriptor& desc) {
            return formatter.test_finished(desc, completion.outcome, duration,
                                           completion.captured_output, tally);
          }));
          tally_completion(tally, completion);
          return ok_status();
        }
      },
      event);
}

}  // namespace vesk::runner
