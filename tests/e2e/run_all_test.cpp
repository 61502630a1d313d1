// vesk::run_all from an executable's own main: the status comes back to main, which tears down
// after it, whichever way the entry ends short of a crash; unstable options need no gate.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace run_all {
namespace {

using namespace vesk;
using namespace vesk::test_support;

// Runs the fixture_run_all program as a child process and checks that its main gets control back
// with the right status after passing, failing, listing, help and refused runs. The fixture's main
// prints a tear-down line with the status it received, and that line is the evidence. Each table
// row leaves the line out of its expected output, and the loop appends it from `status`, so the
// status is checked both as main saw it and as the process exit status.
struct Ending {
  std::string label;
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;
  int status;
  std::string out;  ///< Normalised, before main's tear-down line.
  std::string err;
};

// The fixture holds two tests and the `sees` filter keeps one, hence "1 filtered out". Rows with
// different options share this text, so those options must not change the report.
const std::string passing_run =
    "\nrunning 1 test\n"
    "test suite::sees_the_set_up ... ok\n\n"
    "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; finished in "
    "<T>s\n\n";

VESK_TEST(returns_the_status_to_main_which_tears_down_after_it) {
  const std::vector<Ending> endings{
      {"passed", {"--test-threads", "1", "sees"}, runner_environment(), 0, passing_run, ""},
      // An unstable option and an allowed-only one, without -Z and the bootstrap variable.
      {"unstable options",
       {"--test-threads", "1", "--fail-fast", "--timeout", "5", "--isolate", "sees"},
       runner_environment(),
       0,
       passing_run,
       ""},
      {"JSON, with descriptor 1 given back",
       {"--format", "json", "sees"},
       runner_environment(),
       0,
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
       "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"suite::sees_the_set_up\" }\n"
       "{ \"type\": \"test\", \"name\": \"suite::sees_the_set_up\", \"event\": \"ok\" }\n"
       "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, "
       "\"measured\": 0, \"filtered_out\": 1, \"exec_time\": <T> }\n",
       ""},
      {"listed",
       {"--list"},
       runner_environment(),
       0,
       "suite::fails: test\nsuite::sees_the_set_up: test\n\n2 tests, 0 benchmarks\n",
       ""},
      {"an option error",
       {"--bogus"},
       runner_environment(),
       101,
       "",
       "error: Unrecognized option: 'bogus'\n"},
      {"a bad timeout variable",
       {},
       runner_environment({{"VESK_TEST_TIMEOUT", "soon"}}),
       101,
       "",
       "error: VESK_TEST_TIMEOUT is `soon`, but it must be a number of seconds > 0, such as 5 or "
       "0.5\n"},
  };
  for (const Ending& ending : endings) {
    auto note = vesk::context(ending.label);
    const ProcessResult ran =
        run_runner(fixture_program("fixture_run_all"), ending.args, ending.env);
    vesk::expect_eq(ran.exit_status, ending.status, ran.describe_end() + ran.err);
    // Whole-text equality makes the tear-down line the last output and allows it only once. In the
    // JSON row it also shows that main can still write to standard output after the run.
    vesk::expect_eq(normalise(ran.out),
                    ending.out + "tear-down after status " + std::to_string(ending.status) + "\n");
    vesk::expect_eq(normalise(ran.err), ending.err);
  }
}

// A failed test, and a broken configuration, which the runner raises as a failure on the way.
VESK_TEST(a_failed_run_and_a_raised_failure_give_main_101) {
  // Without a filter both tests run, which gives one passed, one failed and none filtered out.
  const ProcessResult failed =
      run_runner(fixture_program("fixture_run_all"), {"--test-threads", "1"});
  vesk::expect_eq(failed.exit_status, 101, failed.describe_end() + failed.err);
  vesk::expect_contains(failed.out, "\ntest suite::fails ... FAILED\n");
  vesk::expect_ends_with(normalise(failed.out),
                         "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 "
                         "filtered out; finished in <T>s\n\ntear-down after status 101\n");

  // The bad thread count stops the run before any report text, so the tear-down line is all that
  // standard output may hold.
  const ProcessResult raised = run_runner(fixture_program("fixture_run_all"), {},
                                          runner_environment({{"VESK_TEST_THREADS", "abc"}}));
  vesk::expect_eq(raised.exit_status, 101, raised.describe_end() + raised.err);
  vesk::expect_eq(raised.out, "tear-down after status 101\n");
  // Only the message is looked for, because the report around it holds varying parts such as the
  // thread id.
  vesk::expect_contains(raised.err,
                        "\nVESK_TEST_THREADS is `abc`, should be a positive integer.\n");
}

VESK_TEST(the_help_lists_the_allowed_only_options) {
  const ProcessResult ran = run_runner(fixture_program("fixture_run_all"), {"--help"});
  vesk::expect_eq(ran.exit_status, 0, ran.describe_end() + ran.err);
  vesk::expect_contains(ran.out, "\n        --timeout SECONDS\n");
  vesk::expect_contains(ran.out, "\n        --isolate       ");
  // Help, too, returns to main instead of ending the process itself.
  vesk::expect_ends_with(ran.out, "\ntear-down after status 0\n");
}

}  // namespace
}  // namespace run_all
