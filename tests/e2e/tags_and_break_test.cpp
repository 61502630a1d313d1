// Tags, globs and the debugging options on fixtures: the JSON listing names each test's tags,
// --tag, --skip-tag and globs select, a tag that is no tag stops the start, --break stops gdb at
// the failed check's line, and --force-run-in-process runs isolated tests and death checks in
// the runner's process.
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/text.hpp"
#include "tests/support/validators.hpp"

namespace tags_and_break {
namespace {

using namespace vesk;
using namespace vesk::test_support;

const std::string tags_source = "tests/fixtures/fixture_tags.cpp";
const std::string break_source = "tests/fixtures/fixture_break.cpp";

VESK_TEST(the_json_listing_names_each_tests_tags) {
  const ProcessResult listed =
      run_runner(fixture_program("fixture_tags"), {"--list", "--format", "json"});
  vesk::check_eq(listed.exit_status, 0, listed.err);
  expect_every_line_is_json(listed.out);
  static const std::regex place(
      "\"source_path\": \"tests/fixtures/fixture_tags\\.cpp\", \"start_line\": [0-9]+, "
      "\"start_col\": [0-9]+, \"end_line\": [0-9]+, \"end_col\": [0-9]+");
  const auto test = [](const std::string& name, const std::string& tags) {
    return "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" + name +
           "\", \"ignore\": false, \"ignore_message\": \"\", <PLACE>" + tags + " }\n";
  };
  vesk::expect_eq(std::regex_replace(listed.out, place, "<PLACE>"),
                  "{ \"type\": \"suite\", \"event\": \"discovery\" }\n" +
                      test("tags::Table::has_rows", ", \"tags\": [\"db.table\"]") +
                      test("tags::each_size::0", ", \"tags\": [\"each\"]") +
                      test("tags::each_size::1", ", \"tags\": [\"each\"]") +
                      test("tags::fetches the feed", ", \"tags\": [\"net:v6\", \"Slow-2\"]") +
                      test("tags::per_type<int>", ", \"tags\": [\"typed\"]") +
                      test("tags::reads", ", \"tags\": [\"db\"]") +
                      test("tags::says \\\"hi\\\" \\\\ [back]", ", \"tags\": [\"db\"]") +
                      test("tags::scans", ", \"tags\": [\"db\", \"slow\"]") +
                      test("tags::untagged", "") +
                      "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 9, "
                      "\"benchmarks\": 0, \"total\": 9, \"ignored\": 0 }\n");
}

struct Selecting {
  const char* label;
  std::vector<std::string> args;
  std::vector<std::string> listed;
};

const std::vector<Selecting> selections = {
    {"tag", {"--tag", "db"}, {"tags::reads", "tags::says \"hi\" \\ [back]", "tags::scans"}},
    {"tags",
     {"--tag", "db", "--tag=typed"},
     {"tags::per_type<int>", "tags::reads", "tags::says \"hi\" \\ [back]", "tags::scans"}},
    {"skip_tag",
     {"--skip-tag", "each", "--skip-tag", "db"},
     {"tags::Table::has_rows", "tags::fetches the feed", "tags::per_type<int>", "tags::untagged"}},
    {"tag_and_glob", {"--tag", "db", "*s"}, {"tags::reads", "tags::scans"}},
    {"glob", {"tags::*e?"}, {"tags::fetches the feed", "tags::untagged"}},
    {"glob_and_exact", {"--exact", "tags::*"}, {}},
};

VESK_TEST_EACH(tags_and_globs_select, labelled(selections), c) {
  std::vector<std::string> args = {"--list"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProcessResult listed = run_runner(fixture_program("fixture_tags"), args);
  vesk::check_eq(listed.exit_status, 0, listed.err);
  std::string expected;
  for (const std::string& name : c.listed) expected += name + ": test\n";
  if (!c.listed.empty()) expected += "\n";
  expected += std::to_string(c.listed.size()) + (c.listed.size() == 1 ? " test" : " tests") +
              ", 0 benchmarks\n";
  vesk::expect_eq(listed.out, expected);
}

// Refused as the list is made, before anything is listed or run, naming the test and the tag.
VESK_TEST(a_tag_that_is_no_tag_stops_the_start) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list"}, std::vector<std::string>{}}) {
    auto note = vesk::context(args.empty() ? "run" : "list");
    const ProcessResult ran = run_runner(fixture_program("fixture_tags_refused"), args);
    vesk::expect_eq(ran.exit_status, 101, ran.describe_end());
    vesk::expect_eq(ran.out, "");
    static const std::regex runner_place("runner/registered_tests\\.cpp:[0-9]+:[0-9]+");
    vesk::expect_eq(
        std::regex_replace(normalise_thread_ids(ran.err), runner_place, "<RUNNER>"),
        resolve_locations("\nthread 'main' (<TID>) panicked at <RUNNER>:\nthe tag \"two words\" of "
                          "`tags::badly_tagged` at <AT:badly_tagged, vesk::tags> is no tag: it "
                          "holds a character other than ASCII letters, digits, `_`, `-`, `.` and "
                          "`:`\nnote: run with `VESK_BACKTRACE=1` environment variable to display "
                          "a backtrace\n",
                          tags_source));
  }
}

// "FILE:LINE" of a snippet of the break fixture.
std::string line_of(const std::string& snippet) {
  const std::string at = resolve_locations("<AT:" + snippet + ">", break_source);
  return at.substr(0, at.rfind(':'));
}

struct Stop {
  const char* label;
  std::string test;
  std::string check;  ///< The snippet of the failed check.
};

const std::vector<Stop> stops = {
    {"check", "breaks::fails_a_check", "vesk::check_eq(answer, 42)"},
    {"expectation", "breaks::fails_an_expectation", "vesk::expect_eq(answer, 42)"},
};

// gdb stops on the test's thread with the failed check's frames on its stack, the test's body
// among them at the check's line.
VESK_TEST_EACH(break_stops_gdb_in_the_tests_body_at_the_checks_line, labelled(stops), c) {
  if (!prerequisite_present("/usr/bin/gdb")) return;
  ProcessOptions options;
  options.args = {"-nx", "-batch", "-iex",   "set debuginfod enabled off",     "-ex",     "run",
                  "-ex", "bt",     "--args", fixture_program("fixture_break"), "--break", "--exact",
                  c.test};
  options.env = runner_environment({{"DEBUGINFOD_URLS", ""}});
  const ProcessResult gdb = run_process("/usr/bin/gdb", options);
  const std::string said = gdb.out + gdb.err;
  vesk::expect_contains(said, "received signal SIGTRAP");
  // A build without debug information names the body's frame but gives no line.
  static const std::regex with_lines("\\) at [^\n]*fixture_break\\.cpp:[0-9]+\n");
  if (!std::regex_search(said, with_lines)) {
    const std::regex named_frame("\n#[0-9]+ +0x[0-9a-f]+ in " + c.test + "\\(\\) \\(\\)\n");
    VESK_EXPECT(std::regex_search(said, named_frame), said);
    return;
  }
  // The names and the path hold no character special to a regular expression but the dots.
  const std::regex body_frame("\n#[0-9]+ +(0x[0-9a-f]+ in )?" + c.test + " \\(\\) at [^\n]*" +
                              std::regex_replace(line_of(c.check), std::regex("\\."), "\\.") +
                              "\n");
  VESK_EXPECT(std::regex_search(said, body_frame), said);
}

// Without a debugger --break changes nothing of what a run prints.
VESK_TEST(break_without_a_debugger_changes_nothing) {
  const auto run = [](std::vector<std::string> args) {
    args.insert(args.end(), {"--test-threads", "1", "breaks::"});
    const ProcessResult ran = run_runner(fixture_program("fixture_break"), args);
    vesk::expect_eq(ran.exit_status, 101, ran.describe_end());
    return normalise(ran.out) + normalise(ran.err);
  };
  vesk::expect_eq(run({"--break"}), run({}));
}

struct InProcess {
  const char* label;
  std::string test;
  std::string isolated_end;    ///< The end of its output, run as asked.
  std::string in_process_end;  ///< With --force-run-in-process.
  std::optional<int> in_process_status;
  std::optional<int> in_process_signal;
};

const std::vector<InProcess> in_process_cases = {
    {"isolated_test", "in_process::isolated_aborts",
     "process of the test was killed by signal SIGABRT\n",
     "thread 'in_process::isolated_aborts' (<TID>) was killed by signal SIGABRT\n", std::nullopt,
     6},
    {"death_check_that_returns", "in_process::death_check_returns",
     "expected the process to exit with status 3, but the callable returned\nnote: run with",
     "expected the process to exit with status 3, but the callable returned\nnote: the callable "
     "ran in the test's own process (--force-run-in-process, --break)\nnote: run with",
     101, std::nullopt},
    {"death_check_that_exits", "in_process::death_check_exits", "",
     "thread 'in_process::death_check_exits' (<TID>) called exit with status 3\n", 101,
     std::nullopt},
};

// What is lost in the runner's process: the ending of the process ends the run, by the same
// signal or with status 101.
VESK_TEST_EACH(force_run_in_process_runs_isolated_tests_and_death_checks_here,
               labelled(in_process_cases), c) {
  if (sanitized && c.in_process_signal) vesk::skip("the sanitizer reports faults itself");
  const std::string program = fixture_program("fixture_break");
  const ProcessResult isolated = run_runner(program, {"--exact", c.test});
  if (c.isolated_end.empty()) {
    vesk::expect_eq(isolated.exit_status, 0, isolated.out);
  } else {
    vesk::expect_eq(isolated.exit_status, 101, isolated.describe_end());
    vesk::expect_contains(normalise_thread_ids(isolated.out), c.isolated_end);
  }
  for (const char* option : {"--force-run-in-process", "--break"}) {
    auto note = vesk::context(option);
    const ProcessResult here = run_runner(program, {option, "--exact", c.test});
    vesk::expect_eq(here.exit_status, c.in_process_status, here.describe_end());
    vesk::expect_eq(here.signal, c.in_process_signal, here.describe_end());
    vesk::expect_contains(normalise_thread_ids(here.out), c.in_process_end);
  }
}

}  // namespace
}  // namespace tags_and_break
