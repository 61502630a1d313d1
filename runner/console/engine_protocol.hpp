// The protocol by which distributed test engines drive a test executable: environment variables
// only, so it works whatever arguments the engine passes.
//
//   TEST_TOTAL_SHARDS, TEST_SHARD_INDEX  run one share of the selection (sharding.hpp)
//   TEST_SHARD_STATUS_FILE               touched: this runner supports sharding
//   XML_OUTPUT_FILE                      the run's JUnit document is written there too
//   TEST_PREMATURE_EXIT_FILE             exists from start-up until the runner has a result
//   TESTBRIDGE_TEST_ONLY                 one more name filter, as if given on the command line
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runner/cli/environment.hpp"
#include "runner/cli/run_options.hpp"
#include "runner/formatters/report_formatter.hpp"
#include "runner/formatters/report_settings.hpp"

namespace vesk::runner {

inline constexpr std::string_view shard_status_file_variable = "TEST_SHARD_STATUS_FILE";
inline constexpr std::string_view xml_output_file_variable = "XML_OUTPUT_FILE";
inline constexpr std::string_view premature_exit_file_variable = "TEST_PREMATURE_EXIT_FILE";
inline constexpr std::string_view test_only_variable = "TESTBRIDGE_TEST_ONLY";

/// A run as a test engine asked for it.
struct TestEngine {
  RunOptions options;  ///< The parsed options with the engine's filter, shard and JUnit file.
  std::optional<std::string> premature_exit_file;  ///< Created at start; removed by ended().

  /// The runner has a result (tests passed or failed, or the list is written): the premature-exit
  /// file goes. Any other end leaves it, which tells the engine the process did not finish.
  void ended() const;
};

/// The engine's request, or the text of an error in it.
using TestEngineStart = std::variant<TestEngine, std::string>;

/// Reads the engine variables through `env` and applies them to `options`: validates the shard,
/// touches the status file and creates the premature-exit file, in that order, so a malformed
/// request leaves no file behind. Every variable unset gives `options` unchanged.
[[nodiscard]] TestEngineStart start_test_engine(RunOptions options, const EnvLookup& env);

/// `console`, or when `options.xml_output_file` is set a formatter that also writes the JUnit
/// document there; a file that cannot be written is reported once the console report is done.
[[nodiscard]] std::unique_ptr<ReportFormatter> with_engine_report(
    const RunOptions& options, const ReportSettings& settings,
    std::unique_ptr<ReportFormatter> console);

}  // namespace vesk::runner
