// Selection's pieces: matching names against many patterns, and select_test_refs over a large list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/control/name_matcher.hpp"
#include "runner/control/run_control.hpp"
#include "runner/control/selection.hpp"

namespace {

using vesk::RegisteredTest;
using vesk::TestFnOutcome;
using vesk::runner::NameMatcher;
using vesk::runner::RunOptions;

// Pads the number with zeros to six digits, so 42 gives "000042". The min caps the subtracted
// length at 6: without it, a number of seven digits would wrap the unsigned difference to a huge
// count. Such numbers are appended unpadded.
std::string numbered(const char* prefix, std::int64_t i) {
  std::string number = std::to_string(i);
  return prefix + std::string(6 - std::min<std::size_t>(6, number.size()), '0') + number;
}

std::vector<std::string> names(std::int64_t count) {
  std::vector<std::string> out;
  for (std::int64_t i = 0; i < count; ++i) out.push_back(numbered("suite::case_", i));
  return out;
}

// Patterns that match no name, so every name is read to its end.
std::vector<std::string> patterns(std::int64_t count) {
  // The first letter of these patterns, 'o', occurs in no string that names() builds, so they can
  // neither equal a name nor be found inside one.
  std::vector<std::string> out;
  for (std::int64_t i = 0; i < count; ++i) out.push_back(numbered("other::case_", i));
  return out;
}

void BM_MatcherSubstring(benchmark::State& state) {
  const std::vector<std::string> all = names(10'000);
  const std::vector<std::string> wanted = patterns(state.range(0));
  // Built ahead of the timed loop, so the figure covers matching alone; BM_MatcherBuild times
  // construction.
  const NameMatcher matcher(wanted, false);
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const std::string& name : all) hits += matcher.matches(name) ? 1U : 0U;
    benchmark::DoNotOptimize(hits);
  }
  // An item is one name, not one name and pattern pair, so the rates for different pattern counts
  // compare directly, here and with BM_NaiveSubstring.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_MatcherSubstring)->Arg(1)->Arg(2)->Arg(100)->Arg(10'000);

// The one-pattern-at-a-time rule the automaton replaces, for comparison.
void BM_NaiveSubstring(benchmark::State& state) {
  const std::vector<std::string> all = names(10'000);
  const std::vector<std::string> wanted = patterns(state.range(0));
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const std::string& name : all) {
      // any_of stops at the first hit, but no pattern hits, so each name costs a find per pattern:
      // with 100 patterns, 1,000,000 finds per iteration.
      hits += std::any_of(wanted.begin(), wanted.end(),
                          [&](const std::string& p) { return name.find(p) != std::string::npos; })
                  ? 1U
                  : 0U;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_NaiveSubstring)->Arg(1)->Arg(2)->Arg(100);

void BM_MatcherBuild(benchmark::State& state) {
  const std::vector<std::string> wanted = patterns(state.range(0));
  for (auto _ : state) {
    // The matcher lives inside the loop body, so its destruction is timed along with its
    // construction.
    const NameMatcher matcher(wanted, false);
    benchmark::DoNotOptimize(&matcher);
  }
}
BENCHMARK(BM_MatcherBuild)->Arg(10'000);

TestFnOutcome passes() {
  return TestFnOutcome::success();
}

// select_test_refs over 100,000 registered tests with `exact` names or substring filters.
void select_from_many(benchmark::State& state, bool exact) {
  std::vector<RegisteredTest> tests;
  for (const std::string& name : names(100'000)) {
    RegisteredTest test;
    test.desc.name = name;
    test.body = &passes;
    tests.push_back(std::move(test));
  }
  std::vector<const RegisteredTest*> registered;
  // Pointers are taken only once the vector is full, because a push_back that reallocates would
  // leave earlier ones dangling.
  for (const RegisteredTest& test : tests) registered.push_back(&test);
  RunOptions options;
  // None of these filters fits a registered name, whether compared whole or as a substring, so
  // both modes work on the same input.
  options.filters = patterns(state.range(0));
  options.filter_exact = exact;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vesk::runner::select_test_refs(options, registered));
  }
}

void BM_SelectExact(benchmark::State& state) {
  select_from_many(state, true);
}
BENCHMARK(BM_SelectExact)->Arg(1)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_SelectSubstring(benchmark::State& state) {
  select_from_many(state, false);
}
BENCHMARK(BM_SelectSubstring)->Arg(1)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
