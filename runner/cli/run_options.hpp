// The options of one run, built once from the command line and environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/descriptor.hpp"

namespace vesk::runner {

enum class IgnoredSelection : std::uint8_t { SkipIgnored, IncludeIgnored, OnlyIgnored };
enum class ColorChoice : std::uint8_t { Auto, Always, Never };
/// Where each test runs: in the runner's process, or in a process of its own.
enum class Isolation : std::uint8_t { None, Process };

/// Durations at which a test's time is shown as a warning and as critical; warn <= critical.
struct TimeLimits {
  std::chrono::nanoseconds warn{};
  std::chrono::nanoseconds critical{};
  friend bool operator==(const TimeLimits&, const TimeLimits&) = default;
};

/// Time reporting, and the limits of the configurable test kinds.
struct TimeOptions {
  bool ensure_time = false;
  TimeLimits unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeLimits integration{std::chrono::milliseconds(500), std::chrono::seconds(1)};
  TimeLimits documentation{std::chrono::milliseconds(500), std::chrono::seconds(1)};

  /// The limits for a kind; Unknown has the fixed 60 s / 120 s.
  [[nodiscard]] TimeLimits limits_for(TestKind kind) const {
    switch (kind) {
      case TestKind::Unit:
        return unit;
      case TestKind::Integration:
        return integration;
      case TestKind::Documentation:
        return documentation;
      case TestKind::Unknown:
        break;
    }
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
  }
  friend bool operator==(const TimeOptions&, const TimeOptions&) = default;
};

/// One share of the selected tests: those at selected positions p with p % total == index.
struct Shard {
  std::uint64_t index = 0;
  std::uint64_t total = 1;  ///< Never 0; index < total.
  friend bool operator==(const Shard&, const Shard&) = default;
};

/// Everything a run or a listing does differently, decided once by parse_run_options from the
/// command line and the environment; nothing changes it afterwards.
struct RunOptions {
  bool list = false;
  std::vector<std::string> filters;  ///< The free arguments, then the engine's filter.
  bool filter_exact = false;
  std::vector<std::string> skip;
  /// A filter or skip pattern with `*` or `?` is a glob, unless filter_exact. Only where unstable
  /// options are allowed; elsewhere every pattern is a substring.
  bool glob_filters = false;
  /// --tag: only tests with one of these tags; empty: no tag is needed.
  std::vector<std::string> tags;
  /// --skip-tag: no test with one of these tags.
  std::vector<std::string> skip_tags;
  IgnoredSelection ignored_selection = IgnoredSelection::SkipIgnored;
  bool run_ordinary_tests = true;
  bool bench_benchmarks = false;
  std::optional<std::string> log_file;
  bool no_capture = false;
  /// The name of an entry of the format table (report_formats.hpp).
  std::string_view format = "pretty";
  /// Report words may be coloured: a human-readable format and use_color. A word is still only
  /// coloured on a terminal sink that can show it.
  bool colored = false;
  /// The terminal description the colour escapes come from; read only when `colored`.
  std::optional<std::string> terminal;
  /// Tests that may run at once, never 0: --test-threads, else the thread-count variable, else
  /// the processors. A listing runs nothing and reads neither variable nor processors: 1.
  std::uint64_t thread_count = 1;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  bool fail_fast = false;
  /// Isolated tests and death checks run in this process (--force-run-in-process, --break).
  /// How often the selected tests run: --repeat, or the bound of --until-fail; 1 otherwise.
  /// Only where unstable options are allowed, as the next two.
  std::uint32_t repeat = 1;
  /// --until-fail: no repetition starts after one in which a test failed.
  bool until_fail = false;
  /// --retries: how often a failing test is run again; 0 for never.
  std::uint32_t retries = 0;
  bool force_run_in_process = false;
  /// --break: a failed check stops in an attached debugger; no hard timeout is armed.
  bool break_on_failure = false;
  bool exclude_expected_failures = false;
  std::optional<TimeOptions> time_options;
  /// Every test's duration is measured, shown or not: set by the runner for the reports of CI
  /// servers, never by options.
  bool measure_times = false;
  /// Each failure also writes a GitHub workflow command: GITHUB_ACTIONS=true or
  /// --github-annotations, where unstable options are allowed.
  bool github_annotations = false;
  bool show_output = false;
  /// The time after which a still-running test is ended: --timeout, else the timeout variable;
  /// absent for none. Always > 0.
  std::optional<std::chrono::nanoseconds> hard_timeout;
  /// --isolate, else the isolation variable.
  Isolation isolation = Isolation::None;
  /// A run that selects no test fails: --require-tests, else the require variable. Only where
  /// unstable options are allowed; elsewhere an empty selection passes.
  bool require_tests = false;
  /// Where the report of `format` goes instead of standard output: --report-file, else for a
  /// listing the discovery's variable. Only where unstable options are allowed.
  std::optional<std::string> report_file;
  // Set by a test engine through its environment variables (engine_variables.hpp), never by
  // options.
  std::optional<Shard> shard;                      ///< Run only this share of the selection.
  std::optional<std::string> xml_output_file;      ///< Also write the run's JUnit document here.
  std::optional<std::string> shard_status_file;    ///< Touched at start: sharding is supported.
  std::optional<std::string> premature_exit_file;  ///< Exists from start until there is a result.

  friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

/// The largest count --repeat, --until-fail and --retries take (what a test reference holds).
inline constexpr std::uint32_t most_repeats = (1U << 24) - 1;

/// Whether reports use colour: Never no, Always yes, Auto when capturing and stdout is a terminal.
[[nodiscard]] inline bool use_color(ColorChoice choice, bool no_capture, bool stdout_is_terminal) {
  switch (choice) {
    case ColorChoice::Always:
      return true;
    case ColorChoice::Never:
      return false;
    case ColorChoice::Auto:
      break;
  }
  return !no_capture && stdout_is_terminal;
}

}  // namespace vesk::runner
