// The shard variables and the other variables of a test engine.
#include "runner/cli/engine_variables.hpp"

#include <utility>

#include "runner/cli/number_variables.hpp"
#include "runtime/capture/utf8.hpp"

namespace vesk::runner {
namespace {

// A count by the runner's number rule, or the error text naming the variable.
std::variant<std::uint64_t, std::string> shard_number(std::string_view variable,
                                                      const std::string& value) {
  const NumberParse parsed = parse_unsigned_number(value);
  if (parsed.value) return *parsed.value;
  return std::string(variable) + " is `" + value +
         "`, should be a number (error: " + std::string(parsed.reason) + ")";
}

}  // namespace

ShardRequest shard_from_environment(const Environment& env) {
  // As bytes: a value that is not UTF-8 is no number, never an unset variable.
  const std::optional<std::string> total_text = env.bytes(total_shards_variable);
  const std::optional<std::string> index_text = env.bytes(shard_index_variable);
  if (!total_text && !index_text) return std::optional<Shard>{};
  if (!total_text || !index_text) {
    const std::string_view set = total_text ? total_shards_variable : shard_index_variable;
    const std::string_view unset = total_text ? shard_index_variable : total_shards_variable;
    return std::string(set) + " is set but " + std::string(unset) + " is not; sharding needs both";
  }
  const auto total = shard_number(total_shards_variable, *total_text);
  if (const auto* error = std::get_if<std::string>(&total)) return *error;
  const auto index = shard_number(shard_index_variable, *index_text);
  if (const auto* error = std::get_if<std::string>(&index)) return *error;
  const Shard shard{std::get<std::uint64_t>(index), std::get<std::uint64_t>(total)};
  if (shard.total == 0) return std::string(total_shards_variable) + " is `0`, should be at least 1";
  if (shard.index >= shard.total) {
    return std::string(shard_index_variable) + " is `" + *index_text + "`, should be less than " +
           std::string(total_shards_variable) + " (" + std::to_string(shard.total) + ")";
  }
  return std::optional<Shard>{shard};
}

std::optional<std::string> read_engine_variables(const Environment& env, RunOptions& options) {
  ShardRequest shard = shard_from_environment(env);
  if (auto* error = std::get_if<std::string>(&shard)) return std::move(*error);
  options.shard = std::get<std::optional<Shard>>(shard);
  if (std::optional<std::string> only = env.bytes(test_only_variable)) {
    // A filter is text, as a filter argument is; one the engine cannot have meant as text would
    // select nothing or everything, so it is refused.
    if (!runtime::is_valid_utf8(*only)) {
      return std::string(test_only_variable) + " is not valid UTF-8";
    }
    options.filters.push_back(std::move(*only));
  }
  // Paths are bytes: the files are used whatever their names' encoding.
  options.xml_output_file = env.bytes(xml_output_file_variable);
  options.shard_status_file = env.bytes(shard_status_file_variable);
  options.premature_exit_file = env.bytes(premature_exit_file_variable);
  return std::nullopt;
}

}  // namespace vesk::runner
