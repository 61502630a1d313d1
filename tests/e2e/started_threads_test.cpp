// Threads a test starts whose bodies end early: by a failed check, a death check, vesk::skip or
// an exception. Each fails its test alone, with its report, and the run goes on to its summary.
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace started_threads {
namespace {

using namespace vesk::test_support;

const std::string source = "tests/fixtures/fixture_started_threads.cpp";

struct Ending {
  std::string label;   ///< The fixture's test, after `started::`.
  std::string note;    ///< The closing line of the test's output: the failure message's place.
  std::string report;  ///< The message, which the thread's report above the note shows once.
};

const std::string failed_check =
    "assertion `left == right` failed: on the started thread\n  left: 1\n right: 2\n";

const std::vector<Ending> endings = {
    {"check_fails_on_a_std_thread",
     "note: a thread the test started ended by a failure at <AT:(1, 2, \"on the>\n", failed_check},
    {"check_fails_on_a_pthread",
     "note: a thread the test started ended by a failure at <AT:(1, 2, \"on the>\n", failed_check},
    {"death_check_on_a_std_thread",
     "note: a thread the test started ended by a failure at <AT:([] { std::exit(0); }, 0)>\n",
     "a death check runs only on the thread of a test the runner started\n"},
    {"skip_on_a_std_thread", "note: a thread the test started ended by a failure\n",
     "vesk::skip(\"not here\") was called on a thread the test started; only the test's own "
     "thread can skip it\n"},
    {"exception_on_a_std_thread", "note: a thread the test started ended by a failure\n",
     "panicked with an uncaught exception of type `std::runtime_error`:\nout of the thread\n"},
};

// Run alone, each fails its test with status 101 (not the abort of an uncaught throw), after the
// test's own line that follows the join.
VESK_TEST_EACH(fails_its_test_and_the_run_goes_on, labelled(endings), ending) {
  const ProcessResult result = run_runner(fixture_program("fixture_started_threads"),
                                          {"--exact", "started::" + ending.label});
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.err, "");
  vesk::expect_contains(result.out, "test started::" + ending.label + " ... FAILED\n");
  vesk::expect_contains(result.out, resolve_locations(ending.note, source) + "\nfailures:\n");
  vesk::expect_contains(result.out, ending.report);
  vesk::expect_contains(result.out, "test result: FAILED. 0 passed; 1 failed;");
  vesk::expect_lacks(result.out, "not reached");
}

// The whole run, in order: the reports on the started threads, what the tests print after, the
// notes, a test that passes beside them, and std::async, whose future hands the failure on.
VESK_TEST(the_whole_run_reads_exactly_so) {
  const ProcessResult result =
      run_runner(fixture_program("fixture_started_threads"), {"--test-threads", "1"});
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.err, "");
  expect_golden(normalise(result.out), e2e_golden("started_threads_pretty.txt").at(source));
}

}  // namespace
}  // namespace started_threads
