// Expectations, context and runtime skips in every format: a test failed by expectations alone
// ends with the count and the first one, the reports of all of them in its output in order; a
// skip is an ignored test with a reason, in every format and in the log.
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace expect_fixture {
namespace {

using namespace vesk::test_support;

const std::string expect_source = "tests/fixtures/fixture_expect.cpp";

VESK_TEST(reports_every_way_an_expectation_or_skip_ends_a_test) {
  const struct {
    std::vector<std::string> args;
    std::string expected_file;
  } cases[] = {
      {{}, "expect_pretty.txt"},
      {{"-q"}, "expect_terse.txt"},
      {{"-Z", "unstable-options", "--format", "json"}, "expect_json.txt"},
      {{"-Z", "unstable-options", "--format", "junit"}, "expect_junit.txt"},
  };
  for (const auto& c : cases) {
    auto note = vesk::context(c.expected_file);
    std::vector<std::string> args = {"--test-threads", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult ran =
        run_runner(fixture_program("fixture_expect"), args, unstable_environment());
    vesk::expect_eq(ran.exit_status, 101, ran.describe_end() + ran.err);
    expect_golden(normalise_junit_times(normalise(ran.out)),
                  e2e_golden(c.expected_file).at(expect_source));
    vesk::expect_eq(ran.err, "");
  }
}

// A test in a process of its own closes with the same one line: its process sends it beside the
// message.
VESK_TEST(an_isolated_test_closes_with_the_count_and_the_first_place) {
  const ProcessResult ran =
      run_runner(fixture_program("fixture_expect"),
                 {"--isolate", "--exact", "expect::body_goes_on_after_failures"});
  vesk::expect_eq(ran.exit_status, 101, ran.describe_end() + ran.err);
  vesk::expect_contains(normalise(ran.out),
                        resolve_locations("after\nnote: 2 expectations failed; the first at "
                                          "<AT:(1 + 1, 3);>\n\nfailures:\n",
                                          expect_source));
}

// A skipped test alone is reported as one ignored with a reason is: the terse closing line and
// the log's line carry the reason given at run time.
VESK_TEST(a_skip_alone_reads_as_an_ignored_test_with_its_reason) {
  const TempDir dir;
  const ProcessResult ran = run_runner(
      fixture_program("fixture_expect"),
      {"-q", "--exact", "expect::skips_with_a_reason", "--logfile", (dir / "log").string()},
      unstable_environment());
  vesk::expect_eq(ran.exit_status, 0, ran.describe_end() + ran.err);
  vesk::expect_eq(
      normalise(ran.out),
      "\nrunning 1 test\ni\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 8 "
      "filtered out; finished in <T>s\n\ntest: expect::skips_with_a_reason, ignore_message: "
      "needs a device\n\n");
  vesk::expect_eq(read_file(dir / "log"), "ignored: needs a device expect::skips_with_a_reason\n");
}

}  // namespace
}  // namespace expect_fixture
