// gMock and GoogleTest's assertions inside vesk tests, through vesk::gmock: every kind of
// GoogleTest failure fails the vesk test it is raised in, reported at the file and line
// GoogleTest names; EXPECT_* and gMock's calls let the test go on, ASSERT_* ends it where it
// stands; GoogleTest itself prints nothing.
#include <cstddef>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace gmock_bridge {
namespace {

using namespace vesk::test_support;

VESK_TEST(each_googletest_failure_fails_its_vesk_test_at_its_place) {
  const ProcessResult ran = run_runner(fixture_program("fixture_gmock"), {"--test-threads", "1"});
  vesk::expect_eq(ran.exit_status, 101, ran.describe_end() + ran.err);
  expect_golden(normalise(ran.out),
                e2e_golden("gmock_pretty.txt").at("tests/fixtures/fixture_gmock.cpp"));
  vesk::expect_eq(ran.err, "");
}

// Tests on many threads at once, and each in a process of its own: every failure counts for the
// test whose thread raised it, and an isolated test's process has the bridge too.
VESK_TEST(failures_count_for_their_own_tests_on_many_threads_and_in_their_own_processes) {
  const std::vector<std::string> runs[] = {{"--test-threads", "8"}, {"--isolate"}};
  for (const std::vector<std::string>& args : runs) {
    auto note = vesk::context(args.front());
    std::vector<std::string> all = args;
    all.emplace_back("-q");
    const ProcessResult ran = run_runner(fixture_program("fixture_gmock"), all);
    vesk::expect_eq(ran.exit_status, 101, ran.describe_end() + ran.err);
    vesk::expect_contains(normalise(ran.out),
                          "test result: FAILED. 1 passed; 8 failed; 1 ignored; 0 measured; 0 "
                          "filtered out; finished in <T>s\n");
  }
}

// A program that runs its tests twice sets GoogleTest up once: each run reports the failure once.
VESK_TEST(two_runs_in_one_process_report_each_failure_once) {
  const ProcessResult ran = run_runner(fixture_program("fixture_gmock_twice"),
                                       {"--exact", "gmock_bridge::expect_eq_mismatch"});
  vesk::expect_eq(ran.exit_status, 101, ran.describe_end() + ran.err);
  const std::string heading = "panicked at tests/fixtures/fixture_gmock.cpp:";
  std::size_t headings = 0;
  for (std::size_t at = ran.out.find(heading); at != std::string::npos;
       at = ran.out.find(heading, at + 1)) {
    ++headings;
  }
  vesk::expect_eq(headings, 2U, ran.out);
}

}  // namespace
}  // namespace gmock_bridge
