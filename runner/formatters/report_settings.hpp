// How a report looks: decided once per run, from the options and the embedding executable.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "runner/cli/run_options.hpp"

namespace vesk::runner {

/// The settings every formatter is created with; each format reads the fields it needs.
struct ReportSettings {
  /// Colour is wanted; a word is still only coloured on a terminal sink that can show it.
  bool colored = false;
  /// Length to which RightPadded (benchmark) names are padded.
  std::uint64_t name_width = 0;
  /// More than one test thread: a pretty name waits for its result.
  bool multithreaded = false;
  /// Present when durations are shown (pretty format).
  std::optional<TimeOptions> time_options{};
  /// The delay the long-running warning states; run control warns after the same delay.
  std::chrono::nanoseconds long_running_delay = std::chrono::seconds(60);
  /// JUnit class name of a Unit test whose name has no "::" (the executable's root module).
  std::string junit_root_word = "main";
  /// The details CI servers show (executables that allow unstable options only; the self-test's
  /// documents stay as they are): a JUnit failure's message and text, skipped tests as test
  /// cases, every test's time, file and line.
  bool ci_details = false;
  /// Each failure also writes a GitHub workflow command that annotates its line.
  bool github_annotations = false;
};

/// "60 seconds", "1 second", "1.5 seconds": the delay in seconds, exact to the nanosecond, with
/// trailing zeros of the fraction left out.
[[nodiscard]] std::string delay_text(std::chrono::nanoseconds delay);

}  // namespace vesk::runner
