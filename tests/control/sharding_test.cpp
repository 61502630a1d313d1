// Shares of a run: which tests each shard runs, and the shard variables that ask for one.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <vesk/test.hpp>

#include "runner/cli/engine_variables.hpp"
#include "runner/control/run_control.hpp"
#include "runner/control/sharding.hpp"
#include "runtime/capture/capture.hpp"

namespace sharding {
namespace {

using namespace vesk;
using namespace vesk::runner;

TestFnOutcome passes() {
  return TestFnOutcome::success();
}

// `count` tests named t::000, t::001, ... in registration order.
class TestList {
 public:
  explicit TestList(int count) {
    for (int i = 0; i < count; ++i) {
      RegisteredTest test;
      const std::string number = std::to_string(i);
      // Pads to three digits, so 7 becomes `t::007` and sorting by name equals registration order.
      // The count must not exceed 1000: a fourth digit would make the unsigned subtraction wrap.
      test.desc.name = "t::" + std::string(3 - number.size(), '0') + number;
      test.body = &passes;
      tests_.push_back(std::move(test));
    }
    // Taken only once all tests are stored, because a growing vector may move its elements.
    for (const RegisteredTest& test : tests_) pointers_.push_back(&test);
  }
  [[nodiscard]] std::span<const RegisteredTest* const> span() const { return pointers_; }

 private:
  std::vector<RegisteredTest> tests_;
  std::vector<const RegisteredTest*> pointers_;
};

// What one run did: the tests in start order, and the counts of its first two events.
struct RunRecord {
  std::vector<std::string> started;
  std::uint64_t filtered_out = 0;
  std::uint64_t run_start = 0;
};

// Runs the list and keeps only what the shard checks need. The sink writes to the local record by
// reference and accepts every event, so the run goes to its end.
RunRecord record_run(const RunOptions& options, const TestList& list) {
  RunRecord record;
  const RunEventSink sink = [&](const RunEvent& event) {
    if (const auto* starting = std::get_if<event::TestStarting>(&event)) {
      record.started.push_back(starting->desc.name());
    } else if (const auto* filtered = std::get_if<event::FilteredOut>(&event)) {
      record.filtered_out = filtered->count;
    } else if (const auto* start = std::get_if<event::RunStart>(&event)) {
      record.run_start = start->test_count;
    }
    return ok_status();
  };
  VESK_EXPECT(execute_run(options, list.span(), sink).ok());
  return record;
}

// Takes a copy, so the caller's start order stays available for the checks that depend on it.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

struct Selection {
  const char* label;
  void (*apply)(RunOptions&);
};

// Every combination: each test runs in exactly one shard, the shards together run the selection,
// each shard holds every total-th test of the selection, and a seed reorders within the shard
// only, the same way every time.
VESK_TEST(every_test_runs_in_exactly_one_shard) {
  // The runs capture their tests' output; the routing is the process's, made once.
  runtime::install_capture_streams();
  const std::vector<Selection> selections = {
      {"everything", [](RunOptions&) {}},
      {"filter",
       [](RunOptions& o) {
         // Either text may match anywhere in the name: of ten tests this selects `t::001` and
         // `t::007`, and of a single test none.
         o.filters = {"1", "7"};
       }},
      {"skip", [](RunOptions& o) { o.skip = {"3"}; }},
      {"shuffle", [](RunOptions& o) { o.shuffle_seed = 42; }},
      {"filter and shuffle",
       [](RunOptions& o) {
         o.filters = {"2"};
         o.shuffle_seed = 7;
       }},
  };
  // With no test or just one, several shards are empty, and such a run must still succeed and
  // report zero.
  for (const int count : {0, 1, 10, 100}) {
    const TestList list(count);
    for (const Selection& selection : selections) {
      RunOptions options;
      options.thread_count = 1;
      selection.apply(options);
      RunOptions unshuffled = options;
      unshuffled.shuffle_seed.reset();
      // The whole selection in registered order, run without a shard or a seed. Shards are dealt
      // from this order, so it is the reference for all of them.
      const std::vector<std::string> selected = record_run(unshuffled, list).started;
      for (const std::uint64_t total : std::initializer_list<std::uint64_t>{1, 2, 3, 7}) {
        auto note = vesk::context(selection.label, ", ", count, " tests, ", total, " shards");
        std::map<std::string, int> runs;
        for (std::uint64_t index = 0; index < total; ++index) {
          options.shard = unshuffled.shard = Shard{index, total};
          const RunRecord shard = record_run(options, list);
          std::vector<std::string> expected;
          // Ten selected tests in three shards give shard 1 the positions 1, 4 and 7. An index
          // past the selection gives an empty share.
          for (std::size_t p = index; p < selected.size(); p += total) {
            expected.push_back(selected[p]);
          }
          // Compared as sets of names, since a seed may reorder the tests of a shard but must not
          // change which ones it holds.
          vesk::expect_eq(sorted(shard.started), sorted(expected));
          if (options.shuffle_seed) {
            // A second run with the same seed and shard must repeat the order exactly.
            vesk::expect_eq(record_run(options, list).started, shard.started);
          } else {
            vesk::expect_eq(shard.started, expected);
          }
          vesk::expect_eq(shard.run_start, expected.size());
          // Tests of other shards count as filtered out, together with those the filters removed:
          // shard 0 of 3 holds four of ten tests and reports six.
          vesk::expect_eq(shard.filtered_out, static_cast<std::uint64_t>(count) - expected.size());
          for (const std::string& name : shard.started) ++runs[name];
        }
        // As many names as were selected, each run once, means that the shards neither overlap nor
        // leave a test out.
        vesk::expect_eq(runs.size(), selected.size());
        for (const auto& [name, times] : runs) vesk::expect_eq(times, 1, name);
      }
    }
  }
}

// An absent value is a variable that is not set, which differs from one set to an empty text. The
// expected result is a shard, no shard at all, or an error message.
struct RequestCase {
  const char* label;
  std::optional<std::string> total;
  std::optional<std::string> index;
  ShardRequest expected;
};

VESK_TEST(shard_from_environment_accepts_both_or_neither_and_names_what_is_wrong) {
  // Messages repeat the value as it was written, such as `+10`, although a leading plus is
  // accepted. The total that is too large is 2 to the power of 64, one more than a 64-bit number
  // can hold.
  const std::vector<RequestCase> cases = {
      {"neither", std::nullopt, std::nullopt, std::optional<Shard>{}},
      {"first of one", "1", "0", Shard{0, 1}},
      {"last of seven", "7", "6", Shard{6, 7}},
      {"leading plus", "+3", "+1", Shard{1, 3}},
      {"total alone", "3", std::nullopt,
       "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not; sharding needs both"},
      {"index alone", std::nullopt, "0",
       "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not; sharding needs both"},
      {"total not a number", "three", "0",
       "TEST_TOTAL_SHARDS is `three`, should be a number (error: invalid digit found in string)"},
      {"negative index", "3", "-1",
       "TEST_SHARD_INDEX is `-1`, should be a number (error: invalid digit found in string)"},
      {"empty index", "3", "",
       "TEST_SHARD_INDEX is ``, should be a number (error: cannot parse integer from empty "
       "string)"},
      {"total too large", "18446744073709551616", "0",
       "TEST_TOTAL_SHARDS is `18446744073709551616`, should be a number (error: number too large "
       "to fit in target type)"},
      {"no shards", "0", "0", "TEST_TOTAL_SHARDS is `0`, should be at least 1"},
      {"index at total", "3", "3",
       "TEST_SHARD_INDEX is `3`, should be less than TEST_TOTAL_SHARDS (3)"},
      {"index past total", "2", "+10",
       "TEST_SHARD_INDEX is `+10`, should be less than TEST_TOTAL_SHARDS (2)"},
  };
  for (const RequestCase& c : cases) {
    Environment::Variables variables;
    // Only variables that the case sets are put in, so a missing one stays distinct from an empty
    // one. The environment is built from this map, with nothing set in the process that other
    // tests might see.
    if (c.total) variables.emplace(total_shards_variable, *c.total);
    if (c.index) variables.emplace(shard_index_variable, *c.index);
    vesk::expect_eq(shard_from_environment(Environment(variables)), c.expected, c.label);
  }
}

}  // namespace
}  // namespace sharding
