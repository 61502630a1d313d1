// Which registered entries a run uses, and how many of them may run at once.
#include "runner/control/selection.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "runner/cli/number_variables.hpp"
#include "runner/control/name_matcher.hpp"
#include "runner/control/sharding.hpp"
#include "runtime/raise.hpp"

namespace vesk::runner {
namespace {

// The filters and skip patterns, each compiled once for the whole list.
class Selector {
 public:
  explicit Selector(const RunOptions& options)
      : options_(options),
        filters_(options.filters, options.filter_exact),
        skip_(options.skip, options.filter_exact) {}

  // A skip pattern beats a filter: a name that matches both is dropped. An empty filter list lets
  // every name through.
  [[nodiscard]] bool is_kept(const TestDescriptor& desc) const {
    if (!options_.filters.empty() && !filters_.matches(desc.name)) return false;
    if (!options_.skip.empty() && skip_.matches(desc.name)) return false;
    if (options_.exclude_expected_failures &&
        desc.expected_failure.kind != ExpectedFailure::Kind::NotExpected) {
      return false;
    }
    // Tests the registered flag, since select_test_refs clears only the copy in SelectedTest.
    return options_.ignored_selection != IgnoredSelection::OnlyIgnored || desc.ignore;
  }

 private:
  const RunOptions& options_;
  NameMatcher filters_;
  NameMatcher skip_;
};

// The CPUs of this process's affinity mask; the set grows until the kernel's mask fits in it.
std::optional<std::uint64_t> available_processors() {
  for (int capacity = 1024; capacity <= (1 << 20); capacity *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(capacity));
    if (set == nullptr) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(capacity));
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    // Saved before CPU_FREE, which may change errno.
    const int error = errno;
    CPU_FREE(set);
    if (rc == 0) return count > 0 ? std::optional<std::uint64_t>(count) : std::nullopt;
    // EINVAL means the set is smaller than the kernel's mask, so the next pass doubles it from
    // 1024 up to 1048576 CPUs; another error would not go away with a larger set.
    if (error != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::vector<SelectedTest> select_test_refs(const RunOptions& options,
                                           std::span<const RegisteredTest* const> tests) {
  const Selector selector(options);
  // Unless ignored tests are to be skipped, the kept ones lose their ignore flag and so run.
  const bool clears_ignore = options.ignored_selection != IgnoredSelection::SkipIgnored;
  std::vector<SelectedTest> selected;
  for (const RegisteredTest* test : tests) {
    if (selector.is_kept(test->desc))
      selected.push_back({test, test->desc.ignore && !clears_ignore});
  }
  // Sharding comes last because it counts positions among the kept tests: with five kept, index 1
  // of total 2 takes positions 1 and 3. Filtering afterwards would make the shares uneven.
  if (options.shard) keep_shard(*options.shard, selected);
  return selected;
}

// The explicit option wins, then the environment variable, then the affinity mask, and 1 when the
// mask cannot be read.
std::uint64_t effective_thread_count(const RunOptions& options, const EnvLookup& env) {
  if (options.test_threads) return *options.test_threads;
  if (const std::optional<std::string> value = env(threads_variable)) {
    const std::optional<std::uint64_t> count = parse_unsigned_number(*value).value;
    // Zero is refused like text that does not parse, so a bad value stops here instead of falling
    // back to the processor count.
    if (!count || *count == 0) {
      runtime::raise_failure(std::string(threads_variable) + " is `" + *value +
                             "`, should be a positive integer.");
    }
    return *count;
  }
  return available_processors().value_or(1);
}

}  // namespace vesk::runner
