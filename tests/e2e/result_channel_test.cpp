// The channel an isolated test's result travels by, against tests that work on it: a test
// finished only by the runner's SIGTERM at its deadline timed out; a forged completion followed
// by a crash is the crash; a timed-out test has its backtrace or says why not; a test that closes
// every descriptor or writes to ones it never opened passes as it would in one process; a skip
// reads as in one process. Stray writes to descriptors reach no report, isolated or in one process,
// in any format or report file.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace result_channel {
namespace {

using namespace vesk::test_support;

// The pretty report of a run of `test` alone from fixture_result_channel.
std::string passed_run(const std::string& test) {
  return "\nrunning 1 test\ntest " + test +
         " ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 5 filtered out; "
         "finished in <T>s\n\n";
}

std::string failed_run(const std::string& test, const std::string& output) {
  return "\nrunning 1 test\ntest " + test + " ... FAILED\n\nfailures:\n\n---- " + test +
         " stdout ----\n" + output + "\n\nfailures:\n    " + test +
         "\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 5 filtered out; "
         "finished in <T>s\n\n";
}

ProcessResult run_isolated(const std::string& test, std::vector<std::string> args = {},
                           bool isolated = true) {
  args.insert(args.begin(), {"--exact", test});
  auto env = runner_environment({{"VESK_TEST_TIMEOUT", "1"}, {"VESK_BOOTSTRAP", "1"}});
  if (isolated) env["VESK_TEST_ISOLATION"] = "process";
  return run_runner(fixture_program("fixture_result_channel"), args, env);
}

struct RecordCase {
  std::string label;
  std::string test;
  int status;
  std::string report;  ///< The whole report, a timed-out test's backtrace left out.
  bool timed_out = false;
};

const RecordCase record_cases[] = {
    {"completion_after_the_deadline", "deadline::finishes_when_terminated", 101,
     failed_run("deadline::finishes_when_terminated", "test timed out after 1 second\n"), true},
    {"no_backtrace_from_a_deaf_thread", "deadline::hangs_deaf", 101,
     failed_run("deadline::hangs_deaf",
                "note: the process of the test gave no backtrace before its timeout ended it\n"
                "test timed out after 1 second\n")},
    {"forged_completion_then_a_crash", "forged::completion_then_killed", 101,
     failed_run("forged::completion_then_killed",
                "process of the test was killed by signal SIGKILL\n")},
    {"every_descriptor_closed_and_a_file_opened", "closed::every_descriptor_then_opened_a_file", 0,
     passed_run("closed::every_descriptor_then_opened_a_file")},
    {"writes_to_descriptors_never_opened", "stray::writes_to_descriptors_it_never_opened", 0,
     passed_run("stray::writes_to_descriptors_it_never_opened")},
};

VESK_TEST_EACH(isolated_result_is_how_its_process_ended, labelled(record_cases), c) {
  const ProcessResult result = run_isolated(c.test);
  vesk::expect_eq(result.exit_status, c.status, result.describe_end() + "\n" + result.err);
  std::string out = normalise(result.out);
  if (c.timed_out) {
    // Named by the runner from the addresses the test's process sent: the test's own frame.
    vesk::expect_contains(out, ": " + c.test + "()\n");
    VESK_EXPECT(remove_backtrace(out), out);
  }
  vesk::expect_eq(out, c.report);
}

struct SkipCase {
  std::string label;
  FormatArgs format;
};

std::vector<SkipCase> skip_cases() {
  std::vector<SkipCase> cases;
  for (const FormatArgs& format : pretty_json_junit) cases.push_back({format.name, format});
  return cases;
}

// A skipped test reads the same isolated as in one process: its reason kept, its output dropped.
VESK_TEST_EACH(skip_reads_as_in_one_process, labelled(skip_cases()), c) {
  std::vector<std::string> args = c.format.args;
  args.emplace_back("--show-output");
  const ProcessResult isolated = run_isolated("skipped::with_a_reason", args);
  const ProcessResult alone = run_isolated("skipped::with_a_reason", args, false);
  vesk::expect_eq(isolated.exit_status, 0, isolated.describe_end() + "\n" + isolated.err);
  vesk::expect_eq(normalise_junit_times(normalise(isolated.out)),
                  normalise_junit_times(normalise(alone.out)));
  vesk::expect_contains(isolated.out, "not on this machine");
}

struct StrayCase {
  std::string label;
  FormatArgs format;
  bool isolated;
};

std::vector<StrayCase> stray_cases() {
  std::vector<StrayCase> cases;
  for (const FormatArgs& format : pretty_json_junit) {
    for (const bool isolated : {false, true}) {
      cases.push_back(
          {format.name + (isolated ? "_isolated" : "_in_one_process"), format, isolated});
    }
  }
  return cases;
}

// Bytes a test writes to descriptors 3 to 9 reach neither the report nor a report file.
VESK_TEST_EACH(stray_writes_reach_no_report, labelled(stray_cases()), c) {
  const TempDir dir;
  std::vector<std::string> args = {"--exact", "stray::writes_to_descriptors_it_never_opened",
                                   "--logfile", (dir / "log").string()};
  args.insert(args.end(), c.format.args.begin(), c.format.args.end());
  auto env = runner_environment(
      {{"XML_OUTPUT_FILE", (dir / "test.xml").string()}, {"VESK_BOOTSTRAP", "1"}});
  if (c.isolated) env["VESK_TEST_ISOLATION"] = "process";
  const ProcessResult result = run_runner(fixture_program("fixture_result_channel"), args, env);
  vesk::expect_eq(result.exit_status, 0, result.describe_end() + "\n" + result.err);
  const std::string xml = read_file(dir / "test.xml");
  vesk::expect_eq(read_file(dir / "log"), "ok stray::writes_to_descriptors_it_never_opened\n");
  expect_valid_junit(xml);
  for (const std::string& text : {result.out, xml}) {
    vesk::expect_eq(text.find("stray bytes"), std::string::npos, text);
    vesk::expect_eq(text.find("xxxx"), std::string::npos, text.substr(0, 200));
  }
  if (c.format.name == "json") expect_every_line_is_json(result.out);
  if (c.format.name == "junit") expect_valid_junit(result.out);
}

#if defined(__GNUC__) && !defined(__clang__)
// The count gcov gives the line of `file` holding `marker`: "1", "#####" (never run), ...
std::string line_count(const std::string& gcov_text, const std::string& marker) {
  for (const std::string& line : split_lines(gcov_text)) {
    if (line.find(marker) == std::string::npos) continue;
    const std::size_t start = line.find_first_not_of(' ');
    return line.substr(start, line.find(':') - start);
  }
  return "no line with " + marker;
}

// The counters of the isolated test's lines reach the coverage data, written by its process. GCC's
// coverage only: a clang build has neither the fixture nor the test.
VESK_TEST(isolated_test_writes_its_coverage) {
  namespace fs = std::filesystem;
  const std::string program = fixture_program("fixture_coverage");
#ifdef VESK_GCOV
  const std::string gcov = VESK_GCOV;
#else
  const std::string gcov;
#endif
  if (!fs::exists(program) || gcov.empty()) {
    if (std::getenv("CI") != nullptr) vesk::raise_failure("CI builds with GCC, and gcov is needed");
    vesk::skip("needs GCC's coverage and its gcov");
  }
  const TempDir prefix;
  auto env = runner_environment({{"GCOV_PREFIX", prefix.path().string()}});
  const ProcessResult result = run_runner(program, {"--exact", "counted::in_its_own_process"}, env);
  vesk::expect_eq(result.exit_status, 0, result.describe_end() + "\n" + result.out);
  fs::path data;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.path())) {
    if (entry.path().filename() == "fixture_coverage.cpp.gcda") data = entry.path();
  }
  vesk::check(!data.empty(), "no coverage data under GCOV_PREFIX");
  // The notes are where the build left them: the data's path without the prefix.
  const fs::path notes =
      fs::path("/") / fs::relative(data, prefix.path()).replace_extension(".gcno");
  fs::copy_file(notes, fs::path(data).replace_extension(".gcno"));
  ProcessOptions options;
  options.args = {"-t", "-o", data.parent_path().string(), data.string()};
  const ProcessResult report = run_process(gcov, options);
  vesk::expect_eq(line_count(report.out, "Counted in the test's process alone"), "1",
                  report.out + report.err);
}
#endif

}  // namespace
}  // namespace result_channel
