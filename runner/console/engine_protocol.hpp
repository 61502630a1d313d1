// The protocol by which distributed test engines drive a test executable: environment variables
// only, so it works whatever arguments the engine passes.
//
//   TEST_TOTAL_SHARDS, TEST_SHARD_INDEX  run one share of the selection (sharding.hpp)
//   TEST_SHARD_STATUS_FILE               touched: this runner supports sharding
//   XML_OUTPUT_FILE                      the run's JUnit document is written there too
//   TEST_PREMATURE_EXIT_FILE             exists from start-up until the runner has a result
//   TESTBRIDGE_TEST_ONLY                 one more name filter, as if given on the command line
//
// The variables are read with the rest of the run's options (cli/engine_variables.hpp); this is
// what the runner does about them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "runner/cli/run_options.hpp"
#include "runner/formatters/held_descriptor.hpp"
#include "runner/formatters/report_formatter.hpp"
#include "runner/formatters/report_settings.hpp"

namespace vesk::runner {

/// A run as a test engine asked for it.
struct TestEngine {
  std::optional<std::string> premature_exit_file;       ///< Created at start; removed by ended().
  std::optional<FileIdentity> premature_exit_identity;  ///< The file touched at the start.

  /// The runner has a result (tests passed or failed, or the list is written): the premature-exit
  /// file goes, when the name still holds the regular file touched at the start. Any other end
  /// leaves it, which tells the engine the process did not finish.
  void ended() const;
};

/// The engine's start, or the text of the error of a file that cannot be written.
using TestEngineStart = std::variant<TestEngine, std::string>;

/// Tells the engine the run has started: touches the status file and creates the premature-exit
/// file that `options` name, in that order. Neither named does nothing. Both must be regular
/// files (or missing, then they are created): anything else is an error, and nothing blocks.
[[nodiscard]] TestEngineStart start_test_engine(const RunOptions& options);

/// `console`, or when `options.xml_output_file` is set a formatter that also writes the JUnit
/// document there; a file that cannot be written is reported once the console report is done.
[[nodiscard]] std::unique_ptr<ReportFormatter> with_engine_report(
    const RunOptions& options, const ReportSettings& settings,
    std::unique_ptr<ReportFormatter> console);

}  // namespace vesk::runner
