// vesk::run_all from an executable's own main: the status comes back to main, which tears down
// after it, whichever way the entry ends short of a crash; unstable options need no gate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e.hpp"

namespace vesk::test_support {
namespace {

struct Ending {
  std::string label;
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;
  int status;
  std::string out;  ///< Normalised, before main's tear-down line.
  std::string err;
};

const std::string passing_run =
    "\nrunning 1 test\n"
    "test suite::sees_the_set_up ... ok\n\n"
    "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; finished in "
    "<T>s\n\n";

TEST(RunAll, ReturnsTheStatusToMainWhichTearsDownAfterIt) {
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
    SCOPED_TRACE(ending.label);
    const ProcessResult ran =
        run_runner(fixture_program("fixture_run_all"), ending.args, ending.env);
    EXPECT_EQ(ran.exit_status, ending.status) << ran.describe_end() << ran.err;
    EXPECT_EQ(normalise(ran.out),
              ending.out + "tear-down after status " + std::to_string(ending.status) + "\n");
    EXPECT_EQ(normalise(ran.err), ending.err);
  }
}

// A failed test, and a broken configuration, which the runner raises as a failure on the way.
TEST(RunAll, AFailedRunAndARaisedFailureGiveMain101) {
  const ProcessResult failed =
      run_runner(fixture_program("fixture_run_all"), {"--test-threads", "1"});
  EXPECT_EQ(failed.exit_status, 101) << failed.describe_end() << failed.err;
  EXPECT_NE(failed.out.find("\ntest suite::fails ... FAILED\n"), std::string::npos) << failed.out;
  EXPECT_TRUE(normalise(failed.out)
                  .ends_with("\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 "
                             "filtered out; finished in <T>s\n\ntear-down after status 101\n"))
      << failed.out;

  const ProcessResult raised = run_runner(fixture_program("fixture_run_all"), {},
                                          runner_environment({{"VESK_TEST_THREADS", "abc"}}));
  EXPECT_EQ(raised.exit_status, 101) << raised.describe_end() << raised.err;
  EXPECT_EQ(raised.out, "tear-down after status 101\n");
  EXPECT_NE(raised.err.find("\nVESK_TEST_THREADS is `abc`, should be a positive integer.\n"),
            std::string::npos)
      << raised.err;
}

TEST(RunAll, TheHelpListsTheAllowedOnlyOptions) {
  const ProcessResult ran = run_runner(fixture_program("fixture_run_all"), {"--help"});
  EXPECT_EQ(ran.exit_status, 0) << ran.describe_end() << ran.err;
  EXPECT_NE(ran.out.find("\n        --timeout SECONDS\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("\n        --isolate       "), std::string::npos) << ran.out;
  EXPECT_TRUE(ran.out.ends_with("\ntear-down after status 0\n"));
}

}  // namespace
}  // namespace vesk::test_support
