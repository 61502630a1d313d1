// select_test_refs: filters, skips, ignored tests and expected failures.
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "runner/control/selection.hpp"
#include "tests/support/described.hpp"
#include "vesk/failure.hpp"

namespace selection {
namespace {

using namespace vesk;
using namespace vesk::runner;

// Checks which tests a set of run options selects, in which order, and whether each is still
// marked ignored. A table pairs options with the expected names, and each row goes through one
// helper that runs the selection over the same six registered tests and turns the result into
// plain strings. The test bodies are never called here, so one that simply succeeds serves for all
// six. A second test covers the tag lists that the tag options are matched against: duplicates,
// order and equality.
TestFnOutcome passes() {
  return TestFnOutcome::success();
}

using test_support::described;

// Selected names, with "(ignored)" appended where the selection keeps the flag.
std::vector<std::string> selected(const RunOptions& options) {
  // Built on the first call and kept until the program ends, so each row selects from the same six
  // tests. Changing a name, tag or flag here can change the expected list of many rows at once.
  static const std::vector<RegisteredTest> tests = {
      described("tests::alpha").tagged({"db"}).entry(&passes),
      described("tests::alpha_beta").entry(&passes),
      described("tests::Beta").tagged({"db", "slow"}).entry(&passes),
      described("tests::gamma").ignored().tagged({"slow"}).entry(&passes),
      described("tests::panics").expecting(ExpectedFailure::expected()).entry(&passes),
      described("tests::panics_with")
          .ignored()
          .expecting(ExpectedFailure::with_message("m"))
          .entry(&passes),
  };
  std::vector<const RegisteredTest*> pointers;
  // The loop variable has to be a reference: the address of a per-iteration copy would dangle once
  // the iteration ended.
  for (const RegisteredTest& test : tests) pointers.push_back(&test);
  std::vector<std::string> names;
  for (const SelectedTest& test : select_test_refs(options, pointers)) {
    // The flag is read from the selection's result, not from the descriptor. That is how the rows
    // tell a test that stays ignored from one the options let run: tests::gamma carries the suffix
    // by default and loses it under IncludeIgnored.
    names.push_back(test.test->desc.name + (test.ignore ? " (ignored)" : ""));
  }
  // The order is left as the selection gave it, so the comparison with the expected list checks
  // order as well as membership.
  return names;
}

struct SelectionCase {
  const char* label;
  RunOptions options;
  std::vector<std::string> expected;
};

// Takes a plain function pointer, which a lambda converts to only if it captures nothing. Options
// that the lambda leaves alone keep their defaults.
RunOptions with(void (*change)(RunOptions&)) {
  RunOptions options;
  change(options);
  return options;
}

VESK_TEST(select_tests_filters_skips_and_ignored_handling) {
  const std::vector<std::string> all = {"tests::alpha",  "tests::alpha_beta",
                                        "tests::Beta",   "tests::gamma (ignored)",
                                        "tests::panics", "tests::panics_with (ignored)"};
  const std::vector<SelectionCase> cases = {
      {"no filters", RunOptions{}, all},
      {"empty filter matches all", with([](RunOptions& o) { o.filters = {""}; }), all},
      {"substring",
       with([](RunOptions& o) { o.filters = {"alpha"}; }),
       {"tests::alpha", "tests::alpha_beta"}},
      {"case matters", with([](RunOptions& o) { o.filters = {"beta"}; }), {"tests::alpha_beta"}},
      {"any filter",
       with([](RunOptions& o) {
         o.filters = {"Beta", "gamma"};
       }),
       {"tests::Beta", "tests::gamma (ignored)"}},
      {"exact",
       with([](RunOptions& o) {
         // "alpha_beta" is only part of a name, so with exact matching it selects nothing and the
         // first filter alone counts.
         o.filters = {"tests::alpha", "alpha_beta"};
         o.filter_exact = true;
       }),
       {"tests::alpha"}},
      {"skip substring",
       with([](RunOptions& o) {
         o.skip = {"alpha", "panics"};
       }),
       {"tests::Beta", "tests::gamma (ignored)"}},
      {"skip exact",
       with([](RunOptions& o) {
         // filter_exact governs skips too: "panics" is no whole name, so both panics tests stay.
         o.skip = {"tests::alpha", "panics"};
         o.filter_exact = true;
       }),
       {"tests::alpha_beta", "tests::Beta", "tests::gamma (ignored)", "tests::panics",
        "tests::panics_with (ignored)"}},
      {"filter then skip",
       with([](RunOptions& o) {
         o.filters = {"alpha"};
         o.skip = {"beta"};
       }),
       {"tests::alpha"}},
      {"exclude expected failures",
       with([](RunOptions& o) { o.exclude_expected_failures = true; }),
       {"tests::alpha", "tests::alpha_beta", "tests::Beta", "tests::gamma (ignored)"}},
      {"include ignored",
       with([](RunOptions& o) { o.ignored_selection = IgnoredSelection::IncludeIgnored; }),
       {"tests::alpha", "tests::alpha_beta", "tests::Beta", "tests::gamma", "tests::panics",
        "tests::panics_with"}},
      {"only ignored",
       with([](RunOptions& o) { o.ignored_selection = IgnoredSelection::OnlyIgnored; }),
       {"tests::gamma", "tests::panics_with"}},
      {"only ignored after exclusion",
       with([](RunOptions& o) {
         // OnlyIgnored alone leaves gamma and panics_with; the latter expects a failure, so the
         // exclusion drops it.
         o.ignored_selection = IgnoredSelection::OnlyIgnored;
         o.exclude_expected_failures = true;
       }),
       {"tests::gamma"}},
      // Globs match whole names, where the executable allows them and --exact is not given.
      {"glob",
       with([](RunOptions& o) {
         // The star also matches nothing, so the first pattern takes tests::alpha itself. The
         // second needs exactly one character between "::" and "eta", which Beta has.
         o.filters = {"tests::alpha*", "*::?eta"};
         o.glob_filters = true;
       }),
       {"tests::alpha", "tests::alpha_beta", "tests::Beta"}},
      {"glob beside a substring",
       with([](RunOptions& o) {
         // "panics_" has no wildcard and still matches inside a name, even with globs on.
         o.filters = {"*::gamm?", "panics_"};
         o.glob_filters = true;
       }),
       {"tests::gamma (ignored)", "tests::panics_with (ignored)"}},
      {"glob where globs are off is a substring",
       with([](RunOptions& o) { o.filters = {"tests::alpha*"}; }),
       {}},
      {"glob with exact is a name",
       with([](RunOptions& o) {
         o.filters = {"tests::alpha*"};
         o.filter_exact = true;
         o.glob_filters = true;
       }),
       {}},
      {"skip glob",
       with([](RunOptions& o) {
         // "*_*" drops alpha_beta and panics_with, and the second pattern drops gamma.
         o.skip = {"*_*", "tests::?amma"};
         o.glob_filters = true;
       }),
       {"tests::alpha", "tests::Beta", "tests::panics"}},
      // Tags: any of --tag, none of --skip-tag, and the name filters too.
      {"tag", with([](RunOptions& o) { o.tags = {"db"}; }), {"tests::alpha", "tests::Beta"}},
      {"any tag",
       with([](RunOptions& o) {
         o.tags = {"net", "slow"};
       }),
       {"tests::Beta", "tests::gamma (ignored)"}},
      {"tag nobody has", with([](RunOptions& o) { o.tags = {"DB"}; }), {}},
      {"skip tag",
       with([](RunOptions& o) { o.skip_tags = {"slow"}; }),
       {"tests::alpha", "tests::alpha_beta", "tests::panics", "tests::panics_with (ignored)"}},
      {"tag and skip tag",
       with([](RunOptions& o) {
         // alpha and Beta both carry db, but Beta is also slow, and the skip wins.
         o.tags = {"db"};
         o.skip_tags = {"slow"};
       }),
       {"tests::alpha"}},
      {"tag and filter",
       with([](RunOptions& o) {
         // The tag alone would give Beta and gamma; the name filter then removes gamma.
         o.tags = {"slow"};
         o.filters = {"Beta"};
       }),
       {"tests::Beta"}},
  };
  // The label goes along as the message, so a failure names its row.
  for (const SelectionCase& c : cases) vesk::expect_eq(selected(c.options), c.expected, c.label);
}

// A descriptor's tags are a handle to a list kept once per content: each tag once, in its first
// place, and lists equal exactly where their tags are.
VESK_TEST(tag_lists_keep_each_tag_once_in_order_and_compare_by_their_tags) {
  const auto names = [](const TagList& tags) {
    return std::vector<std::string>(tags.begin(), tags.end());
  };
  const TagList none;
  vesk::expect_eq(none.empty() && none.size() == 0 && none.begin() == none.end(), true, "no tags");
  vesk::expect_eq(none == TagList(std::vector<std::string>{}), true, "an empty vector is no tags");
  const TagList repeated = {"db", "slow", "db", "slow"};
  vesk::expect_eq(names(repeated), std::vector<std::string>{"db", "slow"}, "each once");
  vesk::expect_eq(repeated.size(), std::size_t{2}, "size");
  vesk::expect_eq(repeated[1], std::string("slow"), "second");
  vesk::expect_eq(repeated == TagList(std::vector<std::string>{"db", "slow"}), true,
                  "same tags, same list");
  // The same two tags in another order make a different list.
  vesk::expect_eq(!(repeated == TagList{"slow", "db"}), true, "order kept");
  vesk::expect_eq(!(repeated == TagList{"db"}), true, "fewer tags");
  vesk::expect_eq(!(repeated == none), true, "tags and none");
  TestDescriptor desc;
  desc.tags = {"net"};
  vesk::expect_eq(names(desc.tags), std::vector<std::string>{"net"}, "assigned to a descriptor");
}

}  // namespace
}  // namespace selection
