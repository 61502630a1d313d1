// The environment variables by which distributed test engines drive a test executable; the
// protocol itself (touching and removing the files, the JUnit copy) is console/engine_protocol.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runner/cli/environment.hpp"
#include "runner/cli/run_options.hpp"

namespace vesk::runner {

inline constexpr std::string_view total_shards_variable = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view shard_index_variable = "TEST_SHARD_INDEX";
inline constexpr std::string_view shard_status_file_variable = "TEST_SHARD_STATUS_FILE";
inline constexpr std::string_view xml_output_file_variable = "XML_OUTPUT_FILE";
inline constexpr std::string_view premature_exit_file_variable = "TEST_PREMATURE_EXIT_FILE";
inline constexpr std::string_view test_only_variable = "TESTBRIDGE_TEST_ONLY";

/// The shard the two variables ask for, none when both are unset, or the text of the error when
/// only one is set, a value is not a number, the total is 0 or the index is not below it.
using ShardRequest = std::variant<std::optional<Shard>, std::string>;

/// Reads the shard variables of `env`.
[[nodiscard]] ShardRequest shard_from_environment(const Environment& env);

/// Reads the engine variables into `options`: the shard, one more filter, the JUnit file and the
/// two files of the protocol; the text of the error when the shard is malformed or the filter is
/// not UTF-8. The file names are taken as bytes. Every variable unset leaves `options` unchanged.
[[nodiscard]] std::optional<std::string> read_engine_variables(const Environment& env,
                                                               RunOptions& options);

}  // namespace vesk::runner
