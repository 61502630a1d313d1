// The runner entry's exits, run in a child process through the process entry.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <vesk/death_checks.hpp>
#include <vesk/test.hpp>

#include "runner/cli/command_line.hpp"
#include "runner/cli/help_text.hpp"
#include "runner/formatters/report_formats.hpp"
#include "tests/support/check_cases.hpp"
#include "tests/support/described.hpp"
#include "tests/support/process.hpp"
#include "vesk/process.hpp"
#include "vesk/run_static_tests.hpp"

namespace static_tests_entry {
namespace {

using namespace vesk;
using namespace vesk::runner;

TestFnOutcome passing_test() {
  return TestFnOutcome::success();
}

using test_support::described;

const RegisteredTest passing =
    described("cli::passing").source("tests/cli/run_static_tests_test.cpp").entry(passing_test);
const RegisteredTest without_function = described("cli::without_function")
                                            .source("tests/cli/run_static_tests_test.cpp")
                                            .entry(TestFunction{});
const RegisteredTest* const passing_list[] = {&passing};
const RegisteredTest* const broken_list[] = {&passing, &without_function};
const RegisteredTest* const null_list[] = {nullptr};

void run_passing() {
  run_static_tests(passing_list);
}
void run_broken() {
  run_static_tests(broken_list);
}
void run_null() {
  run_static_tests(null_list);
}
void run_passing_allowed() {
  RunControlSettings settings;
  settings.unstable_options = UnstableOptions::allowed;
  run_static_tests(passing_list, settings);
}

// Runs the process entry with `args` (program name added) and returns its exit status.
int run_entry(std::vector<std::string> args, void (*entry)()) {
  args.insert(args.begin(), "cli-entry");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return vesk::run_process(static_cast<int>(args.size()), argv.data(), entry);
}

// In the child: descriptor `fd` goes to `path`.
void redirect(int fd, const std::string& path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0 || dup2(file, fd) < 0) std::_Exit(3);
  close(file);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A file of the build tree for what the child of test `test` writes to `stream`, none yet: one
// left by an earlier run must not pass for the child's.
std::string child_file(std::string_view test, std::string_view stream) {
  std::string path = std::string(VESK_BINARY_DIR "/cli_entry_") + std::string(test) + "_" +
                     std::string(stream) + ".txt";
  std::filesystem::remove(path);
  return path;
}

// How the child's standard error must read.
enum class Error : unsigned char { Exactly, Contains };

// Expects the process entry, given `args` and run in a process of its own, to exit with
// `status`, its standard error (kept in the file `test` names) exactly or containing `error`.
void expect_entry_exit(std::string_view test, std::vector<std::string> args, void (*entry)(),
                       int status, Error how, std::string_view error,
                       std::source_location location = std::source_location::current()) {
  const std::string path = child_file(test, "err");
  vesk::expect_exits(
      [&] {
        redirect(2, path);
        std::exit(run_entry(args, entry));
      },
      status, location);
  if (how == Error::Exactly) {
    vesk::expect_eq(read_file(path), error, "standard error", location);
  } else {
    vesk::expect_contains(read_file(path), error, "standard error", location);
  }
}

VESK_TEST(option_errors_end_with_101_and_one_error_line) {
  expect_entry_exit("bogus", {"--bogus"}, run_passing, 101, Error::Exactly,
                    "error: Unrecognized option: 'bogus'\n");
  expect_entry_exit("json", {"--format=json"}, run_passing, 101, Error::Exactly,
                    "error: the format \"json\" is only accepted in the unstable mode, enabled by "
                    "`-Z unstable-options`\n");
}

VESK_TEST(arguments_that_are_not_utf8_are_refused_before_parsing) {
  // --help would succeed; the bad argument must stop the runner first.
  expect_entry_exit("not_utf8", {"--help", "caf\xE9"}, run_passing, 101, Error::Contains,
                    "process argument 2 is not valid UTF-8\n");
}

VESK_TEST(entries_without_a_function_are_refused) {
  expect_entry_exit("without_function", {"--list"}, run_broken, 101, Error::Contains,
                    "registered test `cli::without_function` has no function\n");
  expect_entry_exit("null_entry", {"--list"}, run_null, 101, Error::Contains,
                    "registered test entry 0 is null\n");
}
// A run started from a test of the run going on fails that test, and the run around it goes on.
VESK_TEST(a_run_inside_a_running_test_fails_that_test) {
  vesk::expect_eq(test_support::failure_of([] { run_passing(); }).value_or("(no failure)"),
                  "run_static_tests cannot start a run while another run of this process is "
                  "going on; check an entry function in a death check (vesk::check_exits), whose "
                  "process is its own");
}

// A plain main that never went through run_process has no arguments to read: `--list` would run
// the tests, so the runner refuses at once. Every test here runs in a process that did (the
// runner's own), so a fixture executable is that main.
VESK_TEST(an_executable_that_never_recorded_its_arguments_is_refused) {
  test_support::ProcessOptions options;
  options.args = {"--list"};
  const test_support::ProcessResult result =
      test_support::run_process(VESK_BINARY_DIR "/fixtures/fixture_unrecorded_arguments", options);
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.err,
                  "error: run_static_tests cannot read the command line: the process was not "
                  "started through vesk::run_process (call it from the entry function given to "
                  "run_process, or link vesk::runner_main)\n");
  vesk::expect_eq(result.out, "");
}

VESK_TEST(program_root_word_is_the_file_name_with_other_characters_replaced) {
  const struct {
    const char* program;
    const char* word;
  } cases[] = {
      {"vesk-gemm-e2e", "vesk_gemm_e2e"},
      {"./build/dev/vesk-gemm-e2e", "vesk_gemm_e2e"},
      {"/usr/bin/my.tests", "my_tests"},
      {"caf\xC3\xA9", "caf__"},
      {"Tests_2", "Tests_2"},
      {"", "main"},
      {"dir/", "main"},
  };
  for (const auto& c : cases) vesk::expect_eq(program_root_word(c.program), c.word, c.program);
}

VESK_TEST(help_goes_to_standard_output_and_exits_with_zero) {
  const std::string out = child_file("help", "out");
  const std::string err = child_file("help", "err");
  vesk::expect_exits(
      [&] {
        redirect(1, out);
        redirect(2, err);
        std::exit(run_entry({"--help", "--format=bogus"}, run_passing));
      },
      0);
  vesk::expect_eq(read_file(out), help_text("cli-entry", format_options()));
  vesk::expect_eq(read_file(err), "");
}

// The self-test's warning has no line end; where unstable options are allowed it ends its line.
VESK_TEST(logfile_warning_ends_its_line_only_where_unstable_options_are_allowed) {
  const std::string log = VESK_BINARY_DIR "/cli_entry_log.txt";
  const std::string err = child_file("logfile", "err");
  const auto error_text = [&](void (*entry)()) {
    vesk::expect_exits(
        [&] {
          redirect(1, "/dev/null");
          redirect(2, err);
          const int status = run_entry({"--list", "--logfile", log}, entry);
          std::cerr << "|end";
          std::exit(status);
        },
        0);
    return read_file(err);
  };
  vesk::expect_eq(error_text(run_passing), "warning: `--logfile` is deprecated|end");
  vesk::expect_eq(error_text(run_passing_allowed), "warning: `--logfile` is deprecated\n|end");
}

// An empty selection passes unless asked for a test, and only allowed executables can ask.
VESK_TEST(an_empty_selection_fails_only_when_a_test_is_required) {
  const std::string refusal =
      "error: no test was selected, and --require-tests (or VESK_TEST_REQUIRE=1) needs one\n";
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* require;
    void (*entry)();
    int status;
    std::string err;
  } cases[] = {
      {"gated, nothing selected", {"nomatch"}, nullptr, run_passing, 0, ""},
      {"gated, the variable is not read", {"nomatch"}, "1", run_passing, 0, ""},
      {"allowed, nothing selected", {"nomatch"}, nullptr, run_passing_allowed, 0, ""},
      {"allowed, option",
       {"--require-tests", "nomatch"},
       nullptr,
       run_passing_allowed,
       101,
       refusal},
      {"allowed, variable", {"nomatch"}, "1", run_passing_allowed, 101, refusal},
      {"allowed, variable, a test selected", {"passing"}, "1", run_passing_allowed, 0, ""},
      {"allowed, option, a test selected",
       {"--require-tests", "--exact", "cli::passing"},
       nullptr,
       run_passing_allowed,
       0,
       ""},
  };
  const std::string err = child_file("require", "err");
  for (const auto& c : cases) {
    auto note = vesk::context(c.label);
    vesk::expect_exits(
        [&] {
          redirect(1, "/dev/null");
          redirect(2, err);
          if (c.require != nullptr) {
            setenv("VESK_TEST_REQUIRE", c.require, 1);
          } else {
            unsetenv("VESK_TEST_REQUIRE");  // CTest sets it for every discovered test.
          }
          std::exit(run_entry(c.args, c.entry));
        },
        c.status);
    vesk::expect_eq(read_file(err), c.err);
  }
}

}  // namespace
}  // namespace static_tests_entry
