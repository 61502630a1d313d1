// The process environment as the runner sees it: text values only.
#include "runner/cli/environment.hpp"

#include <cstdlib>

#include "runtime/capture/utf8.hpp"

namespace vesk::runner {

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !runtime::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace vesk::runner
