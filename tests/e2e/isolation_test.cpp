// Tests in a process of their own: a crash, an exit, an exec, a stack overflow or a timeout of one
// test's process fails that test alone, and every other test still runs and reports, in every
// format, in XML_OUTPUT_FILE and in the log. Isolation asked for by the variable and by the
// test's attribute alone give the same reports. Death checks hold or fail as their child ends.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace isolation {
namespace {

using namespace vesk::test_support;

const std::string isolation_source = "tests/fixtures/fixture_isolation.cpp";

struct Ending {
  std::string mode;   ///< FIXTURE_ISOLATION.
  std::string event;  ///< The end of `crash::here`'s output in the reports (after a timeout's
                      ///< backtrace), its last line the failure's message.
  bool by_signal;     ///< The sanitizers report these themselves.
};

const Ending endings[] = {
    {"segv", "process of the test was killed by signal SIGSEGV", true},
    {"exit", "process of the test called exit with status 3", false},
    {"exec", "process of the test called exec to run /bin/true", false},
    {"hang", "test timed out after 1 second", false},
    {"overflow",
     "\nthread 'crash::here' has overflowed its stack\nfatal runtime error: stack overflow, "
     "aborting\nprocess of the test overflowed the stack of thread 'crash::here'",
     true},
};

struct IsolationCase {
  Ending ending;
  FormatArgs format;
  bool by_variable;  ///< Every test isolated, else only those with the attribute.
  std::string label;
};

std::vector<IsolationCase> isolation_cases() {
  std::vector<IsolationCase> cases;
  for (const Ending& ending : endings) {
    for (const FormatArgs& format : pretty_json_junit) {
      for (const bool by_variable : {true, false}) {
        cases.push_back(
            {ending, format, by_variable,
             ending.mode + "_" + format.name + (by_variable ? "_variable" : "_attribute")});
      }
    }
  }
  return cases;
}

// The event as the format writes it: JSON escapes line ends; JUnit writes each line that is not
// empty as a CDATA section, with the line ends between them.
std::string event_in(const std::string& format, const std::string& event) {
  if (format == "json") return replace_all(event, "\n", "\\n");
  if (format != "junit") return event;
  std::string text;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = event.find('\n', start);
    const std::string line = event.substr(start, end - start);
    if (!line.empty()) text += "<![CDATA[" + line + "]]>";
    if (end == std::string::npos) return text;
    text += "&#xA;";
    start = end + 1;
  }
}

// The failure's message as JSON and JUnit write it: the event's last line.
std::string message_in(const std::string& event) {
  return event.substr(event.rfind('\n') + 1);
}

}  // namespace

namespace isolated_test_ends {
namespace {

VESK_TEST_EACH(fails_that_test_alone_in_every_report, labelled(isolation_cases()), c) {
  if (sanitized && c.ending.by_signal) vesk::skip("the sanitizer reports faults itself");
  const TempDir dir;
  std::vector<std::string> args = {"--test-threads", "1", "--logfile", (dir / "log").string()};
  args.insert(args.end(), c.format.args.begin(), c.format.args.end());
  auto env = runner_environment({{"FIXTURE_ISOLATION", c.ending.mode},
                                 {"VESK_TEST_TIMEOUT", "1"},
                                 {"XML_OUTPUT_FILE", (dir / "test.xml").string()},
                                 {"TERM", std::nullopt}});
  if (c.by_variable) env["VESK_TEST_ISOLATION"] = "process";
  const ProcessResult result = run_runner(fixture_program("fixture_isolation"), args, env);

  vesk::expect_eq(result.exit_status, 101, result.describe_end() + "\n" + result.err);
  std::string out = normalise_junit_times(normalise(result.out));
  // A hung test's process answers with its backtrace before it is ended, as one in one process.
  if (c.ending.mode == "hang") VESK_EXPECT(remove_backtrace(out), out);
  expect_golden(out, e2e_golden("isolation_" + c.format.name + ".txt")
                         .at(isolation_source)
                         .with("<EVENT>", event_in(c.format.name, c.ending.event))
                         .with("<MESSAGE>", message_in(c.ending.event)));
  vesk::expect_eq(
      read_file(dir / "log"),
      "ok a::passes\nfailed b::fails\nfailed crash::here\nfailed raw::writes\nok zzz::later\n");
  const std::string xml = read_file(dir / "test.xml");
  expect_valid_junit(xml);
  vesk::expect_contains(xml, event_in("junit", c.ending.event));
  vesk::expect_contains(xml, "classname=\"zzz\" name=\"later\"");
  if (c.format.name == "json") expect_every_line_is_json(result.out);
  if (c.format.name == "junit") expect_valid_junit(result.out);
}

}  // namespace
}  // namespace isolated_test_ends

namespace {

// ---- Death checks ----

struct DeathCase {
  std::string test;     ///< In fixture_death_checks.
  std::string failure;  ///< The failure's message; empty when the check holds.
  std::string label;
};

const DeathCase death_cases[] = {
    {"exits::with_the_status", "", "exits_with_the_status"},
    {"exits::with_another_status",
     "expected the process to exit with status 3, but it exited with status 4\n",
     "exits_with_another_status"},
    {"exits::not_at_all", "expected the process to exit with status 3, but the callable returned\n",
     "exits_not_at_all"},
    {"exits::after_closing_every_descriptor",
     "expected the process to exit with status 0, but the callable returned\n",
     "exits_after_closing_every_descriptor"},
    {"exits::after_a_skip",
     "expected the process to exit with status 3, but the callable failed: it called "
     "vesk::skip(\"not here\")\n",
     "exits_after_a_skip"},
    {"killed::by_the_signal", "", "killed_by_the_signal"},
    {"killed::by_another_signal",
     "expected the process to be killed by signal SIGUSR1, but it was killed by signal SIGUSR2\n",
     "killed_by_another_signal"},
    {"killed::not_at_all",
     "expected the process to be killed by signal SIGUSR1, but it exited with status 0\n",
     "killed_not_at_all"},
    {"dies::with_the_text", "", "dies_with_the_text"},
    {"dies::without_the_text",
     "expected the process to die with \"invariant broken\" in its standard error, but it was "
     "killed by signal SIGABRT and its standard error was \"something else\\n\"\n",
     "dies_without_the_text"},
    {"dies::with_a_long_other_text",
     "expected the process to die with \"invariant broken\" in its standard error, but it was "
     "killed by signal SIGABRT and its standard error was \"" +
         std::string(32768, 'x') + "\" [983040 bytes cut] \"" + std::string(32768, 'x') + "\"\n",
     "dies_with_a_long_other_text"},
    {"dies::with_the_text_after_a_long_one", "", "dies_with_the_text_after_a_long_one"},
    {"dies::by_a_failed_check",
     "expected the process to die with \"left == right\" in its standard error, but the callable "
     "failed: assertion `left == right` failed\n  left: 1\n right: 2\n",
     "dies_by_a_failed_check"},
    {"expect::goes_on", "expected the process to exit with status 3, but it exited with status 4\n",
     "expect_goes_on"},
    // The second check's child skips the first check, and the test passes only if both hold.
    {"two::checks", "", "two_checks"},
};

}  // namespace

namespace death_check {
namespace {

VESK_TEST_EACH(holds_or_says_what_happened_instead, labelled(death_cases), c) {
  const ProcessResult result = run_runner(fixture_program("fixture_death_checks"),
                                          {"--exact", c.test, "--test-threads", "1"});
  if (c.failure.empty()) {
    vesk::expect_eq(result.exit_status, 0, result.describe_end() + "\n" + result.out);
    vesk::expect_contains(result.out, "test " + c.test + " ... ok");
    return;
  }
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_contains(result.out, "test " + c.test + " ... FAILED");
  vesk::expect_contains(result.out, ":\n" + c.failure);
  if (c.test == "expect::goes_on") vesk::expect_contains(result.out, "after the expectation");
}

// Every check at once from a runner with many threads: each child runs just its own check.
VESK_TEST(works_from_a_many_threaded_run) {
  const ProcessResult result =
      run_runner(fixture_program("fixture_death_checks"), {"--test-threads", "8"});
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_contains(result.out, "test result: FAILED. 5 passed; 10 failed;");
}

}  // namespace
}  // namespace death_check
}  // namespace isolation
