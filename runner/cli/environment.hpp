// The environment variables the runner reads, and a lookup that tests can replace.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runner {

inline constexpr std::string_view bootstrap_variable = "VESK_BOOTSTRAP";
inline constexpr std::string_view no_capture_variable = "VESK_TEST_NOCAPTURE";
inline constexpr std::string_view shuffle_variable = "VESK_TEST_SHUFFLE";
inline constexpr std::string_view shuffle_seed_variable = "VESK_TEST_SHUFFLE_SEED";
inline constexpr std::string_view unit_time_variable = "VESK_TEST_TIME_UNIT";
inline constexpr std::string_view integration_time_variable = "VESK_TEST_TIME_INTEGRATION";
inline constexpr std::string_view doc_time_variable = "VESK_TEST_TIME_DOC";
inline constexpr std::string_view threads_variable = "VESK_TEST_THREADS";

/// Looks a variable up; absent when unset or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The lookup over the process environment.
[[nodiscard]] EnvLookup process_environment();

}  // namespace vesk::runner
