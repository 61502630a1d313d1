// The help text, laid out from the option table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/cli/option_table.hpp"
#include "vesk/run_control_settings.hpp"

namespace vesk::runner {

/// The full help text for `program`, the --format entry listing `formats`; the allowed-only
/// options are listed when `unstable_options` is allowed.
[[nodiscard]] std::string help_text(std::string_view program, std::span<const FormatOption> formats,
                                    UnstableOptions unstable_options = UnstableOptions::gated);

/// The help rows of a description: trimmed, split at line ends, words wrapped greedily at 54 bytes.
[[nodiscard]] std::vector<std::string> wrap_description(std::string_view description);

/// One option's help entry (no final line end): 24-column head, then the description rows.
[[nodiscard]] std::string help_entry(const OptionRow& option);

}  // namespace vesk::runner
