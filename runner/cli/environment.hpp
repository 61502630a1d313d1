// What the runner reads from its surroundings, captured once before anything is decided.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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
inline constexpr std::string_view timeout_variable = "VESK_TEST_TIMEOUT";
inline constexpr std::string_view isolation_variable = "VESK_TEST_ISOLATION";
inline constexpr std::string_view require_variable = "VESK_TEST_REQUIRE";
/// Where test discovery has a listing written, out of reach of what the program prints itself.
inline constexpr std::string_view list_file_variable = "VESK_TEST_LIST_FILE";
inline constexpr std::string_view terminal_variable = "TERM";

/// The environment variables, whether standard output is a terminal, and the processors the
/// process may run on: a snapshot, so parsing is a function of the arguments and this alone, and
/// tests build one from a table. The only reader of the process environment.
class Environment {
 public:
  using Variables = std::map<std::string, std::string, std::less<>>;

  Environment() = default;
  explicit Environment(Variables variables, bool stdout_is_terminal = false,
                       std::uint64_t processors = 1);

  /// The process's own: its variables (the first of a repeated name, as getenv reads them), a
  /// look at descriptor 1, and its affinity mask (1 when that cannot be read).
  [[nodiscard]] static Environment of_process();

  /// A variable's value; absent when unset or not valid UTF-8.
  [[nodiscard]] std::optional<std::string> get(std::string_view name) const;
  /// A variable's bytes as they are, absent only when unset: the terminal name goes to the
  /// terminal library unchanged.
  [[nodiscard]] std::optional<std::string> bytes(std::string_view name) const;

  [[nodiscard]] bool stdout_is_terminal() const noexcept { return stdout_is_terminal_; }
  /// Never 0.
  [[nodiscard]] std::uint64_t processors() const noexcept { return processors_; }

 private:
  Variables variables_;
  bool stdout_is_terminal_ = false;
  std::uint64_t processors_ = 1;
};

}  // namespace vesk::runner
