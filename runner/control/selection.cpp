// Which registered entries a run uses, and how many of them may run at once.
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include "runner/control/run_control.hpp"
#include "runner/control/sharding.hpp"
#include "runtime/failure.hpp"

namespace vesk::runner {
namespace {

bool name_matches(const RunOptions& options, const std::string& name, const std::string& pattern) {
  return options.filter_exact ? name == pattern : name.find(pattern) != std::string::npos;
}

bool matches_any(const RunOptions& options, const std::string& name,
                 const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return name_matches(options, name, pattern);
  });
}

bool is_kept(const RunOptions& options, const TestDescriptor& desc) {
  if (!options.filters.empty() && !matches_any(options, desc.name, options.filters)) return false;
  if (!options.skip.empty() && matches_any(options, desc.name, options.skip)) return false;
  if (options.exclude_expected_failures &&
      desc.expected_failure.kind != ExpectedFailure::Kind::NotExpected) {
    return false;
  }
  return options.ignored_selection != IgnoredSelection::OnlyIgnored || desc.ignore;
}

// A positive decimal that fits in 64 bits, with an optional leading "+".
std::optional<std::uint64_t> positive_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0) return std::nullopt;
  return value;
}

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

}  // namespace

std::vector<RegisteredTest> select_tests(const RunOptions& options,
                                         std::span<const RegisteredTest* const> tests) {
  std::vector<RegisteredTest> selected;
  for (const RegisteredTest* test : tests) {
    if (!is_kept(options, test->desc)) continue;
    selected.push_back(*test);
    if (options.ignored_selection != IgnoredSelection::SkipIgnored) {
      selected.back().desc.ignore = false;
    }
  }
  if (options.shard) keep_shard(*options.shard, selected);
  return selected;
}

std::uint64_t effective_thread_count(const RunOptions& options, const EnvLookup& env) {
  if (options.test_threads) return *options.test_threads;
  if (const std::optional<std::string> value = env(threads_variable)) {
    const std::optional<std::uint64_t> count = positive_count(*value);
    if (!count) {
      runtime::raise_failure(std::string(threads_variable) + " is `" + *value +
                             "`, should be a positive integer.");
    }
    return *count;
  }
  return available_processors().value_or(1);
}

}  // namespace vesk::runner
