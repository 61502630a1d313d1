// Run control settings that an embedding executable chooses.
#pragma once

#include <chrono>

namespace vesk::runner {

/// Settings of run control that only an embedding executable changes (not a user option).
struct RunControlSettings {
  /// Delay after which a still-running test is warned about (multi-threaded runs only).
  std::chrono::nanoseconds long_running_warning = std::chrono::seconds(60);
  friend bool operator==(const RunControlSettings&, const RunControlSettings&) = default;
};

}  // namespace vesk::runner
