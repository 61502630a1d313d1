// Runs that are stopped from outside or hang: SIGTERM, SIGINT (also to the whole process group,
// as Ctrl-C in a terminal sends it), SIGHUP, SIGQUIT, and a test past its hard timeout in a run
// in one process. Each report must still be complete (exact texts, jq for every JSON line, the
// JUnit document on standard output and in XML_OUTPUT_FILE valid against the schema, the log),
// and the process must end by the same signal, or with status 101 after a timeout, with the hung
// test's backtrace.
#include <signal.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace stops_and_timeouts {
namespace {

using namespace vesk::test_support;

const std::string stops_source = "tests/fixtures/fixture_stops.cpp";

std::string ended_by(const std::string& signal) {
  return "test still running when the run was ended by signal " + signal;
}

struct Ending {
  std::string name;
  std::map<std::string, std::optional<std::string>> env;
  int signal;          ///< The signal the process must end by; 0 for status 101.
  std::string hang;    ///< The line that ends hang::here's output.
  std::string others;  ///< The line that ends wait::one's and wait::two's.
  std::string type;    ///< hang::here's JUnit failure type.
};

const std::string timed_out = "test timed out after 0.5 seconds";

const Ending endings[] = {
    {"sigterm",
     {{"FIXTURE_STOP", "TERM"}},
     SIGTERM,
     ended_by("SIGTERM"),
     ended_by("SIGTERM"),
     "crash"},
    {"sigint", {{"FIXTURE_STOP", "INT"}}, SIGINT, ended_by("SIGINT"), ended_by("SIGINT"), "crash"},
    {"sigint_to_the_group",
     {{"FIXTURE_STOP", "INT_GROUP"}},
     SIGINT,
     ended_by("SIGINT"),
     ended_by("SIGINT"),
     "crash"},
    {"sighup", {{"FIXTURE_STOP", "HUP"}}, SIGHUP, ended_by("SIGHUP"), ended_by("SIGHUP"), "crash"},
    {"sigquit",
     {{"FIXTURE_STOP", "QUIT"}},
     SIGQUIT,
     ended_by("SIGQUIT"),
     ended_by("SIGQUIT"),
     "crash"},
    {"timeout",
     {{"VESK_TEST_TIMEOUT", "0.5"}},
     0,
     timed_out,
     "test still running when test 'hang::here' timed out after 0.5 seconds",
     "timeout"},
};

struct EndingCase {
  Ending ending;
  FormatArgs format;
  std::string label;
};

std::vector<EndingCase> ending_cases() {
  std::vector<EndingCase> cases;
  for (const Ending& ending : endings) {
    for (const FormatArgs& format : pretty_json_junit) {
      cases.push_back({ending, format, ending.name + "_" + format.name});
    }
  }
  return cases;
}

/// `text` without the backtrace a timed-out test's output holds (in any format's escaping, with
/// the line break after it); whether there was one.
bool remove_backtrace(std::string& text) {
  const std::size_t start = text.find("stack backtrace:");
  if (start == std::string::npos) return false;
  const std::string last = "verbose backtrace.";
  std::size_t end = text.find(last, start);
  if (end == std::string::npos) return false;
  end += last.size();
  std::size_t from = start;
  for (const std::string separator : {"]]>&#xA;", "\\n", "\n"}) {
    if (text.compare(end, separator.size(), separator) == 0) {
      end += separator.size();
      break;
    }
  }
  const std::string cdata = "<![CDATA[";
  if (from >= cdata.size() && text.compare(from - cdata.size(), cdata.size(), cdata) == 0) {
    from -= cdata.size();
  }
  text.erase(from, end - from);
  return true;
}

Golden stops_golden(const std::string& format, const Ending& ending) {
  return e2e_golden("stops_" + format + ".txt")
      .at(stops_source)
      .with("<HANG_FAILURE>", "message=\"" + ending.hang + "\" type=\"" + ending.type + "\"")
      .with("<HANG>", ending.hang)
      .with("<OTHERS>", ending.others);
}

}  // namespace

namespace run_stopped {
namespace {

VESK_TEST_EACH(completes_every_report, labelled(ending_cases()), c) {
  const TempDir dir;
  // Without `zzz::later` every selected test starts: the reports have no line for tests not
  // run (the crash reports' table has them).
  std::vector<std::string> args = {"--test-threads",      "3", "--skip", "zzz", "--logfile",
                                   (dir / "log").string()};
  args.insert(args.end(), c.format.args.begin(), c.format.args.end());
  auto env = unstable_environment();
  for (const auto& [name, value] : c.ending.env) env[name] = value;
  env["XML_OUTPUT_FILE"] = (dir / "test.xml").string();
  env["TERM"] = std::nullopt;
  const ProcessResult result = run_runner(fixture_program("fixture_stops"), args, env);

  if (c.ending.signal != 0) {
    vesk::expect_eq(result.signal, c.ending.signal, result.describe_end());
  } else {
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
  }
  std::string out = normalise(result.out);
  std::string xml = read_file(dir / "test.xml");
  // The hung test's stack: where it waits, in the fixture's own function (without debug
  // information it is inlined into the test's function, which then names the frame).
  const bool timeout = c.ending.signal == 0;
  for (std::string* text : {&out, &xml}) {
    if (timeout) {
      VESK_EXPECT(text->find("hang_for_good") != std::string::npos ||
                      text->find("::hang::here()") != std::string::npos,
                  *text);
    }
    vesk::expect_eq(remove_backtrace(*text), timeout, *text);
  }
  expect_golden(out, stops_golden(c.format.name, c.ending));
  expect_golden(normalise_thread_ids(xml), stops_golden("junit", c.ending));
  vesk::expect_eq(read_file(dir / "log"),
                  "ok a::passes\nfailed b::fails\nfailed hang::here\nfailed wait::one\nfailed "
                  "wait::two\n");
  if (c.format.name == "json") expect_every_line_is_json(result.out);
  if (c.format.name == "junit") expect_valid_junit(result.out);
  expect_valid_junit(read_file(dir / "test.xml"));
}

}  // namespace
}  // namespace run_stopped

namespace {

// ---- Which limit holds: the option, the variable, the test's own (the shortest wins) ----

struct LimitCase {
  std::string label;
  std::vector<std::string> args;
  std::optional<std::string> variable;  ///< VESK_TEST_TIMEOUT.
  std::string test;
  std::string limit;  ///< As the timeout line gives it.
};

const LimitCase limit_cases[] = {
    {"option", {"--timeout", "0.25"}, std::nullopt, "hang::forever", "0.25 seconds"},
    {"variable", {}, "1", "hang::forever", "1 second"},
    {"option_over_variable", {"--timeout", "0.3"}, "30", "hang::forever", "0.3 seconds"},
    {"attribute", {}, std::nullopt, "hang::with_its_own_limit", "0.5 seconds"},
    {"attribute_under_a_longer_run_limit", {}, "30", "hang::with_its_own_limit", "0.5 seconds"},
    {"run_limit_under_the_attribute",
     {"--timeout", "0.25"},
     std::nullopt,
     "hang::with_its_own_limit",
     "0.25 seconds"},
};

}  // namespace

namespace hard_timeout {
namespace {

VESK_TEST_EACH(ends_the_test_at_the_shortest_limit, labelled(limit_cases), c) {
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--exact", c.test});
  const ProcessResult result = run_runner(fixture_program("fixture_hang"), args,
                                          runner_environment({{"VESK_TEST_TIMEOUT", c.variable}}));
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  std::string out = normalise(result.out);
  VESK_EXPECT(remove_backtrace(out), out);
  vesk::expect_eq(out, "\nrunning 1 test\ntest " + c.test + " ... FAILED\n\nfailures:\n\n---- " +
                           c.test + " stdout ----\nwaiting for ever\ntest timed out after " +
                           c.limit + "\n\n\nfailures:\n    " + c.test +
                           "\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 2 "
                           "filtered out; finished in <T>s\n\n");
}

}  // namespace
}  // namespace hard_timeout

namespace {

// ---- A timed-out test's backtrace: only return addresses taken in the signal handler ----

struct HungCase {
  std::string label;
  std::string test;
};

const HungCase hung_cases[] = {
    {"asleep", "hang::with_its_own_limit"},
    // A handler that allocates waits for ever on the allocator the test stopped inside.
    {"inside_the_allocator", "hang::inside_the_allocator"},
};

}  // namespace

namespace hang_backtrace {
namespace {

// The thread sanitizer writes its warnings (a call in a signal handler that is not signal-safe)
// to standard error, which a run ended with status 101 would otherwise hide.
VESK_TEST_EACH(names_the_hung_frame_from_a_signal_safe_handler, labelled(hung_cases), c) {
  const ProcessResult result =
      run_runner(fixture_program("fixture_hang"), {"--exact", c.test}, runner_environment());
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_lacks(result.err, "ThreadSanitizer");
  std::string out = normalise(result.out);
  vesk::expect_contains(out, "waiting for ever\nstack backtrace:\n");
  // The test's body is called through a pointer, so its frame is there in every build, with or
  // without debug information.
  vesk::expect_contains(out, ": " + c.test + "()\n");
  VESK_EXPECT(remove_backtrace(out), out);
  vesk::expect_eq(out, "\nrunning 1 test\ntest " + c.test + " ... FAILED\n\nfailures:\n\n---- " +
                           c.test +
                           " stdout ----\nwaiting for ever\ntest timed out after 0.5 seconds\n\n\n"
                           "failures:\n    " +
                           c.test +
                           "\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 2 "
                           "filtered out; finished in <T>s\n\n");
}

}  // namespace
}  // namespace hang_backtrace
}  // namespace stops_and_timeouts
