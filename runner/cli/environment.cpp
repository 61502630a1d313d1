// The process environment as the runner sees it: read once, into a snapshot.
#include "runner/cli/environment.hpp"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "runtime/capture/utf8.hpp"

extern char** environ;

namespace vesk::runner {
namespace {

// The CPUs of this process's affinity mask; the set grows until the kernel's mask fits in it.
std::optional<std::uint64_t> available_processors() {
  for (int capacity = 1024; capacity <= (1 << 20); capacity *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(capacity));
    if (set == nullptr) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(capacity));
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (rc == 0) return count > 0 ? std::optional<std::uint64_t>(count) : std::nullopt;
    if (error != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

Environment::Variables process_variables() {
  Environment::Variables variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // emplace keeps the first of a repeated name, the one getenv would find.
    variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return variables;
}

}  // namespace

Environment::Environment(Variables variables, bool stdout_is_terminal, std::uint64_t processors)
    : variables_(std::move(variables)),
      stdout_is_terminal_(stdout_is_terminal),
      processors_(processors == 0 ? 1 : processors) {}

Environment Environment::of_process() {
  return Environment(process_variables(), ::isatty(STDOUT_FILENO) == 1,
                     available_processors().value_or(1));
}

std::optional<std::string> Environment::get(std::string_view name) const {
  std::optional<std::string> value = bytes(name);
  if (value && !runtime::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> Environment::bytes(std::string_view name) const {
  const auto found = variables_.find(name);
  if (found == variables_.end()) return std::nullopt;
  return found->second;
}

}  // namespace vesk::runner
