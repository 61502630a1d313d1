// Process start-up, stack-overflow detection, the terminate rule and backtraces, observed from
// outside by running small fixture executables.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

// The sanitizers handle faults themselves, so the runtime leaves detection to them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "faults are the sanitizer's business"
#else
#define SKIP_UNDER_SANITIZERS() static_cast<void>(0)
#endif

namespace {

struct Ran {
  int exit_status = -1;  ///< -1 when killed by a signal.
  int signal = 0;        ///< The signal that ended it, or 0.
  std::string out;
  std::string err;
};

struct RunSpec {
  std::string fixture;
  std::vector<std::string> arguments;
  std::vector<std::string> environment_overrides;  ///< "NAME=value", or "NAME" to unset.
  bool close_stdin;
  bool close_stdout;
};

Ran run_fixture(const RunSpec& spec);

Ran run_fixture(std::string fixture, std::vector<std::string> arguments,
                std::vector<std::string> environment_overrides = {}) {
  return run_fixture(
      {std::move(fixture), std::move(arguments), std::move(environment_overrides), false, false});
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::vector<std::string> child_environment(const RunSpec& spec) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string value = *entry;
    bool replaced = false;
    for (const std::string& override_entry : spec.environment_overrides) {
      const std::string name = override_entry.substr(0, override_entry.find('='));
      if (value.starts_with(name + "=")) replaced = true;
    }
    if (!replaced) result.push_back(value);
  }
  for (const std::string& override_entry : spec.environment_overrides) {
    if (override_entry.find('=') != std::string::npos) result.push_back(override_entry);
  }
  return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Runs a fixture with standard output and error going to temporary files.
Ran run_fixture(const RunSpec& spec) {
  std::string out_path = testing::TempDir() + "runtime_fixture_out_XXXXXX";
  std::string err_path = testing::TempDir() + "runtime_fixture_err_XXXXXX";
  const int out_fd = mkstemp(out_path.data());
  const int err_fd = mkstemp(err_path.data());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.close_stdin) posix_spawn_file_actions_addclose(&actions, 0);
  if (spec.close_stdout) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);

  const std::string path = std::string(VESK_BINARY_DIR "/fixtures/") + spec.fixture;
  std::vector<std::string> argv_texts{path};
  argv_texts.insert(argv_texts.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<std::string> env_texts = child_environment(spec);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  Ran ran;
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_fd);
  close(err_fd);
  if (error == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) ran.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ran.signal = WTERMSIG(status);
  } else {
    ADD_FAILURE() << "cannot start " << path << ": error " << error;
  }
  ran.out = read_file(out_path);
  ran.err = read_file(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return ran;
}

// "line:column" of the raise_failure call on the line of `path` (repo-relative) that contains
// `marker`; the column is that of the call's opening parenthesis, as the compiler records it.
std::string raise_location(const std::string& path, const std::string& marker) {
  std::istringstream source(read_file(VESK_SOURCE_DIR "/" + path));
  int number = 1;
  for (std::string line; std::getline(source, line); ++number) {
    if (line.find(marker) == std::string::npos) continue;
    const std::size_t call = line.find("raise_failure(");
    const std::size_t column = call == std::string::npos ? 0 : call + 14;
    return path + ":" + std::to_string(number) + ":" + std::to_string(column);
  }
  ADD_FAILURE() << marker << " not found in " << path;
  return {};
}

std::string line_of(const std::string& path, const std::string& marker) {
  const std::string location = raise_location(path, marker);
  return location.substr(0, location.rfind(':'));
}

const std::string process_fixture = "tests/fixtures/runtime_process.cpp";

// Thread ids vary from run to run.
std::string normalise_ids(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\(\d+\) )"), "(TID) ");
}

const std::string backtrace_note =
    "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";

TEST(ProcessEntry, ExitStatusAndReportFollowHowTheEntryEnded) {
  struct Case {
    std::string mode;
    int exit_status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"return", 0, "entry returned\n", ""},
      {"failure", 101, "",
       "\nthread 'main' (TID) panicked at " +
           raise_location(process_fixture, "raise_failure(\"entry failed") + ":\nentry failed\n" +
           backtrace_note},
      {"exception", 101, "",
       "\nthread 'main' (TID) panicked with an uncaught exception of type `std::runtime_error`:\n"
       "entry threw\n" +
           backtrace_note},
      {"not-a-text", 101, "",
       "\nthread 'main' (TID) panicked with an uncaught exception of type `(anonymous "
       "namespace)::NotAText`:\nfailure value of type `(anonymous namespace)::NotAText`\n" +
           backtrace_note},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const Ran ran = run_fixture("runtime_process", {c.mode}, {"VESK_BACKTRACE"});
    EXPECT_EQ(ran.signal, 0);
    EXPECT_EQ(ran.exit_status, c.exit_status);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(normalise_ids(ran.err), c.err);
  }
}

TEST(ProcessEntry, RecordsTheArgumentsProgramNameFirst) {
  const Ran ran = run_fixture("runtime_process", {"arguments", "two words", ""});
  EXPECT_EQ(ran.exit_status, 0);
  EXPECT_EQ(ran.out,
            VESK_BINARY_DIR "/fixtures/runtime_process\narguments\ntwo words\n\nentry returned\n");
}

TEST(ProcessEntry, ReopensClosedStandardDescriptorsOnDevNull) {
  const Ran ran = run_fixture(RunSpec{"runtime_process", {"fds"}, {}, true, true});
  EXPECT_EQ(ran.exit_status, 0);
  ASSERT_EQ(ran.err.substr(0, ran.err.find("2: ")), "0: /dev/null\n1: /dev/null\n");
}

TEST(ProcessEntry, WritingToAPipeWithoutReaderFailsInsteadOfKilling) {
  const Ran ran = run_fixture("runtime_process", {"sigpipe"});
  EXPECT_EQ(ran.signal, 0);
  EXPECT_EQ(ran.exit_status, 0);
  EXPECT_EQ(ran.out, "write returned -1 errno " + std::to_string(EPIPE) + "\nentry returned\n");
}

TEST(StackOverflow, NamesTheThreadAndAborts) {
  SKIP_UNDER_SANITIZERS();
  struct Case {
    std::string mode;
    std::string thread;
  };
  for (const Case& c : std::vector<Case>{{"thread", "deep::recursion"}, {"main", "main"}}) {
    SCOPED_TRACE(c.mode);
    const Ran ran = run_fixture("runtime_stack_overflow", {c.mode});
    EXPECT_EQ(ran.signal, SIGABRT);
    EXPECT_EQ(ran.err, "\nthread '" + c.thread +
                           "' has overflowed its stack\nfatal runtime error: stack overflow, "
                           "aborting\n");
  }
}

TEST(StackOverflow, OtherFaultsKeepTheirDefaultBehaviour) {
  SKIP_UNDER_SANITIZERS();
  const Ran ran = run_fixture("runtime_stack_overflow", {"null"});
  EXPECT_EQ(ran.signal, SIGSEGV);
  EXPECT_EQ(ran.err, "");
}

TEST(TerminateRule, CapturedOutputReachesStandardOutputBeforeTheAbort) {
  const Ran ran = run_fixture("runtime_terminate", {}, {"VESK_BACKTRACE"});
  EXPECT_EQ(ran.signal, SIGABRT);
  EXPECT_EQ(normalise_ids(ran.out),
            "captured before the failure\nalso captured\n"
            "\nthread 'main' (TID) panicked at " +
                raise_location("tests/fixtures/runtime_terminate.cpp", "failure inside noexcept") +
                ":\nfailure inside noexcept\n" + backtrace_note);
  EXPECT_EQ(normalise_ids(ran.err),
            "\nthread 'main' (TID) could not unwind a failure: failure inside noexcept\n"
            "fatal runtime error: terminate called, aborting\n");
}

TEST(TerminateRule, NamesAnExceptionThatCannotUnwind) {
  const Ran ran = run_fixture("runtime_terminate", {"exception"});
  EXPECT_EQ(ran.signal, SIGABRT);
  EXPECT_EQ(ran.out, "captured before the failure\nalso captured\n");
  EXPECT_EQ(normalise_ids(ran.err),
            "\nthread 'main' (TID) terminated with an uncaught exception of type "
            "`std::runtime_error`: thrown through noexcept\n"
            "fatal runtime error: terminate called, aborting\n");
}

TEST(Backtrace, ShortFormShowsTheRaisingCodeAndStopsAtTheEntry) {
  const Ran ran = run_fixture("runtime_process", {"backtrace"}, {"VESK_BACKTRACE=1"});
  EXPECT_EQ(ran.exit_status, 101);
  // Functions of an anonymous namespace carry no qualified name in the debug information.
  EXPECT_EQ(normalise_ids(ran.err),
            "\nthread 'main' (TID) panicked at " +
                raise_location(process_fixture, "raised for a backtrace") +
                ":\nraised for a backtrace\nstack backtrace:\n"
                "   0: raising_function_for_backtrace\n"
                "             at " +
                line_of(process_fixture, "raised for a backtrace") +
                "\n"
                "   1: entry\n"
                "             at " +
                line_of(process_fixture, "raising_function_for_backtrace();") +
                "\nnote: Some details are omitted, run with `VESK_BACKTRACE=full` for a verbose "
                "backtrace.\n");
}

TEST(Backtrace, ShortFormOfASpawnedThreadLeavesOutTheThreadStart) {
  const Ran ran = run_fixture("runtime_process", {"thread-backtrace"}, {"VESK_BACKTRACE=1"});
  EXPECT_EQ(ran.exit_status, 0);  // A failing thread does not end the process.
  const std::string expected_start = "\nthread 'worker' (TID) panicked at " +
                                     raise_location(process_fixture, "raised for a backtrace") +
                                     ":\nraised for a backtrace\nstack backtrace:\n"
                                     "   0: raising_function_for_backtrace\n";
  const std::string err = normalise_ids(ran.err);
  EXPECT_EQ(err.substr(0, expected_start.size()), expected_start);
  EXPECT_EQ(err.find("runtime/"), std::string::npos) << err;
  EXPECT_EQ(err.find("vesk::runtime"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("for a verbose backtrace.\n")) << err;
}

TEST(Backtrace, FullFormShowsEveryFrame) {
  const Ran ran = run_fixture("runtime_process", {"backtrace"}, {"VESK_BACKTRACE=full"});
  EXPECT_EQ(ran.exit_status, 101);
  for (const char* frame :
       {"vesk::runtime::write_failure_report", "raising_function_for_backtrace",
        "vesk::runtime::call_with_backtrace_boundary", "vesk::runtime::run_process", "_start"}) {
    EXPECT_NE(ran.err.find(frame), std::string::npos) << frame << " missing from\n" << ran.err;
  }
  EXPECT_EQ(ran.err.find("note:"), std::string::npos) << ran.err;
  EXPECT_EQ(ran.err.find("0xffffffffffffffff"), std::string::npos) << ran.err;
}

TEST(Backtrace, ZeroMeansNoBacktrace) {
  const Ran ran = run_fixture("runtime_process", {"backtrace"}, {"VESK_BACKTRACE=0"});
  EXPECT_EQ(normalise_ids(ran.err), "\nthread 'main' (TID) panicked at " +
                                        raise_location(process_fixture, "raised for a backtrace") +
                                        ":\nraised for a backtrace\n" + backtrace_note);
}

}  // namespace
