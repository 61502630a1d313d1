// The runner entry's exits, run in a child process through the process entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/cli/command_line.hpp"
#include "runner/cli/help_text.hpp"
#include "runner/formatters/report_formats.hpp"
#include "tests/support/described.hpp"
#include "vesk/process.hpp"
#include "vesk/run_static_tests.hpp"

namespace vesk::runner {
namespace {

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

// Runs the process entry with `args` (program name added) and returns its exit status.
int run_entry(std::vector<std::string> args, void (*entry)()) {
  args.insert(args.begin(), "cli-entry");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return vesk::run_process(static_cast<int>(args.size()), argv.data(), entry);
}

// In the child: standard output goes to `path`.
void redirect_stdout(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, 1) < 0) std::_Exit(3);
  close(fd);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

using RunStaticTestsDeathTest = ::testing::Test;

TEST_F(RunStaticTestsDeathTest, OptionErrorsEndWith101AndOneErrorLine) {
  EXPECT_EXIT(std::exit(run_entry({"--bogus"}, run_passing)), ::testing::ExitedWithCode(101),
              "^error: Unrecognized option: 'bogus'\n$");
  EXPECT_EXIT(std::exit(run_entry({"--format=json"}, run_passing)), ::testing::ExitedWithCode(101),
              "^error: the format \"json\" is only accepted in the unstable mode, enabled by "
              "`-Z unstable-options`\n$");
}

TEST_F(RunStaticTestsDeathTest, ArgumentsThatAreNotUtf8AreRefusedBeforeParsing) {
  // --help would succeed; the bad argument must stop the runner first.
  EXPECT_EXIT(std::exit(run_entry({"--help", "caf\xE9"}, run_passing)),
              ::testing::ExitedWithCode(101), "process argument 2 is not valid UTF-8\n");
}

TEST_F(RunStaticTestsDeathTest, EntriesWithoutAFunctionAreRefused) {
  EXPECT_EXIT(std::exit(run_entry({"--list"}, run_broken)), ::testing::ExitedWithCode(101),
              "registered test `cli::without_function` has no function\n");
  EXPECT_EXIT(std::exit(run_entry({"--list"}, run_null)), ::testing::ExitedWithCode(101),
              "registered test entry 0 is null\n");
}

// A plain main that never went through run_process has no arguments to read: `--list` would run
// the tests, so the runner refuses at once.
TEST_F(RunStaticTestsDeathTest, AnExecutableThatNeverRecordedItsArgumentsIsRefused) {
  EXPECT_EXIT(run_passing(), ::testing::ExitedWithCode(101),
              "^error: run_static_tests cannot read the command line: the process was not started "
              "through vesk::run_process \\(call it from the entry function given to "
              "run_process, or link vesk::runner_main\\)\n$");
}

TEST(ProgramRootWord, IsTheFileNameWithOtherCharactersReplaced) {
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
  for (const auto& c : cases) EXPECT_EQ(program_root_word(c.program), c.word) << c.program;
}

TEST_F(RunStaticTestsDeathTest, HelpGoesToStandardOutputAndExitsWithZero) {
  const std::string path = VESK_BINARY_DIR "/cli_entry_help.txt";
  EXPECT_EXIT(
      {
        redirect_stdout(path);
        const int status = run_entry({"--help", "--format=bogus"}, run_passing);
        std::_Exit(status == 0 && read_file(path) == help_text("cli-entry", format_options()) ? 0
                                                                                              : 4);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST_F(RunStaticTestsDeathTest, LogfileWarningHasNoLineEnd) {
  const std::string log = VESK_BINARY_DIR "/cli_entry_log.txt";
  EXPECT_EXIT(
      {
        redirect_stdout("/dev/null");
        const int status = run_entry({"--list", "--logfile", log}, run_passing);
        std::cerr << "|end";
        std::exit(status);
      },
      ::testing::ExitedWithCode(0), "^warning: `--logfile` is deprecated\\|end$");
}

}  // namespace
}  // namespace vesk::runner
