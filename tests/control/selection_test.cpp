// select_test_refs and the effective thread count.
#include <sched.h>

#include <gtest/gtest.h>

#include "runner/control/selection.hpp"
#include "tests/support/described.hpp"
#include "vesk/failure.hpp"

namespace vesk::runner {
namespace {

TestFnOutcome passes() {
  return TestFnOutcome::success();
}

using test_support::described;

// Selected names, with "(ignored)" appended where the selection keeps the flag.
std::vector<std::string> selected(const RunOptions& options) {
  static const std::vector<RegisteredTest> tests = {
      described("tests::alpha").entry(&passes),
      described("tests::alpha_beta").entry(&passes),
      described("tests::Beta").entry(&passes),
      described("tests::gamma").ignored().entry(&passes),
      described("tests::panics").expecting(ExpectedFailure::expected()).entry(&passes),
      described("tests::panics_with")
          .ignored()
          .expecting(ExpectedFailure::with_message("m"))
          .entry(&passes),
  };
  std::vector<const RegisteredTest*> pointers;
  for (const RegisteredTest& test : tests) pointers.push_back(&test);
  std::vector<std::string> names;
  for (const SelectedTest& test : select_test_refs(options, pointers)) {
    names.push_back(test.test->desc.name + (test.ignore ? " (ignored)" : ""));
  }
  return names;
}

struct SelectionCase {
  const char* label;
  RunOptions options;
  std::vector<std::string> expected;
};

RunOptions with(void (*change)(RunOptions&)) {
  RunOptions options;
  change(options);
  return options;
}

TEST(SelectTests, FiltersSkipsAndIgnoredHandling) {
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
         o.ignored_selection = IgnoredSelection::OnlyIgnored;
         o.exclude_expected_failures = true;
       }),
       {"tests::gamma"}},
  };
  for (const SelectionCase& c : cases) EXPECT_EQ(selected(c.options), c.expected) << c.label;
}

std::uint64_t count_with(std::optional<std::uint64_t> test_threads,
                         std::optional<std::string> variable) {
  RunOptions options;
  options.test_threads = test_threads;
  return effective_thread_count(options, [&](std::string_view name) {
    return name == threads_variable ? variable : std::nullopt;
  });
}

std::uint64_t affinity_count() {
  cpu_set_t set;
  EXPECT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  return static_cast<std::uint64_t>(CPU_COUNT(&set));
}

TEST(EffectiveThreadCount, OptionThenVariableThenProcessors) {
  EXPECT_EQ(count_with(3, "junk"), 3U);
  EXPECT_EQ(count_with(std::nullopt, "7"), 7U);
  EXPECT_EQ(count_with(std::nullopt, "+7"), 7U);
  EXPECT_EQ(count_with(std::nullopt, "007"), 7U);
  EXPECT_EQ(count_with(std::nullopt, "18446744073709551615"), 18446744073709551615ULL);
  EXPECT_EQ(count_with(std::nullopt, std::nullopt), affinity_count());
}

TEST(EffectiveThreadCount, MalformedVariableStopsTheRunner) {
  for (const std::string value :
       {"0", "", "+", "-1", " 4", "4 ", "4x", "0x10", "++4", "18446744073709551616", "1e3"}) {
    try {
      (void)count_with(std::nullopt, value);
      ADD_FAILURE() << "accepted `" << value << "`";
    } catch (const vesk::Failure& failure) {
      EXPECT_EQ(failure.message(),
                "VESK_TEST_THREADS is `" + value + "`, should be a positive integer.");
    }
  }
}

}  // namespace
}  // namespace vesk::runner
