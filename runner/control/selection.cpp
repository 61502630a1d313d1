// Which registered entries a run uses.
#include "runner/control/selection.hpp"

#include <algorithm>
#include <string>

#include "runner/control/name_matcher.hpp"
#include "runner/control/sharding.hpp"

namespace vesk::runner {
namespace {

// A test has a few tags and a run asks for a few: a search beats a set.
bool has_any(const TagList& tags, const std::vector<std::string>& wanted) {
  return std::any_of(tags.begin(), tags.end(), [&wanted](const std::string& tag) {
    return std::find(wanted.begin(), wanted.end(), tag) != wanted.end();
  });
}

// The filters and skip patterns, each compiled once for the whole list.
class Selector {
 public:
  explicit Selector(const RunOptions& options)
      : options_(options),
        filters_(options.filters, options.filter_exact, options.glob_filters),
        skip_(options.skip, options.filter_exact, options.glob_filters) {}

  [[nodiscard]] bool is_kept(const TestDescriptor& desc) const {
    if (!options_.filters.empty() && !filters_.matches(desc.name)) return false;
    if (!options_.skip.empty() && skip_.matches(desc.name)) return false;
    if (!options_.tags.empty() && !has_any(desc.tags, options_.tags)) return false;
    if (!options_.skip_tags.empty() && has_any(desc.tags, options_.skip_tags)) return false;
    if (options_.exclude_expected_failures &&
        desc.expected_failure.kind != ExpectedFailure::Kind::NotExpected) {
      return false;
    }
    return options_.ignored_selection != IgnoredSelection::OnlyIgnored || desc.ignore;
  }

 private:
  const RunOptions& options_;
  NameMatcher filters_;
  NameMatcher skip_;
};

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

}  // namespace vesk::runner
