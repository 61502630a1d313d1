// Run control settings that an embedding executable chooses.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vesk {

/// Whether the unstable options (--format json|junit, --shuffle, --fail-fast, --report-time, ...)
/// and their environment variables need `-Z unstable-options` with VESK_BOOTSTRAP set (`gated`),
/// or are accepted as they are (`allowed`, as in executables on vesk::runner_main).
enum class UnstableOptions : std::uint8_t { gated, allowed };

/// Settings of run control that only an embedding executable changes (not a user option).
struct RunControlSettings {
  /// Delay after which a still-running test is warned about (multi-threaded runs only).
  std::chrono::nanoseconds long_running_warning = std::chrono::seconds(60);
  /// JUnit class name of a Unit test whose name has no "::", standing for the executable's root
  /// module. run_static_tests fills in an absent one from the program name (see
  /// program_root_word).
  std::optional<std::string> junit_root_word{};
  /// Allowed also offers the options only such executables have (--timeout, --isolate).
  UnstableOptions unstable_options = UnstableOptions::gated;
  friend bool operator==(const RunControlSettings&, const RunControlSettings&) = default;
};

}  // namespace vesk
