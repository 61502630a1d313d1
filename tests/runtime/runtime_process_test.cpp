// Process start-up, stack-overflow detection, the terminate rule and backtraces, observed from
// outside by running small fixture executables.
#include <csignal>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/text.hpp"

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

struct FixtureRun {
  std::string fixture;
  std::vector<std::string> arguments;
  std::vector<std::string> environment_overrides;  ///< "NAME=value", or "NAME" to unset.
  bool close_stdin;
  bool close_stdout;
};

// Runs a fixture through the shared process runner, which starts children with default signal
// dispositions, so nothing here depends on what the test process itself ignores.
Ran run_fixture(const FixtureRun& run) {
  vesk::test_support::ProcessOptions options;
  options.args = run.arguments;
  for (const std::string& entry : run.environment_overrides) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      options.env[entry] = std::nullopt;
    } else {
      options.env[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
  }
  options.close_stdin = run.close_stdin;
  if (run.close_stdout) options.stdout_target = vesk::test_support::StdoutTarget::Closed;
  const vesk::test_support::ProcessResult result =
      vesk::test_support::run_process(VESK_BINARY_DIR "/fixtures/" + run.fixture, options);
  return {result.exit_status.value_or(-1), result.signal.value_or(0), result.out, result.err};
}

Ran run_fixture(std::string fixture, std::vector<std::string> arguments,
                std::vector<std::string> environment_overrides = {}) {
  return run_fixture(
      {std::move(fixture), std::move(arguments), std::move(environment_overrides), false, false});
}

std::string read_file(const std::string& path) {
  return vesk::test_support::read_file(path);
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
  const Ran ran = run_fixture(FixtureRun{"runtime_process", {"fds"}, {}, true, true});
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
  for (const Case& c : std::vector<Case>{
           {"thread", "deep::recursion"}, {"std_thread", "<unnamed>"}, {"main", "main"}}) {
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

// File and line of a frame come from debug information, which a build without -g lacks. Whether
// the fixture has it shows in a full backtrace: a frame of its own resolves to its source file.
bool fixture_has_line_info() {
  static const bool has = [] {
    const Ran ran = run_fixture("runtime_process", {"backtrace"}, {"VESK_BACKTRACE=full"});
    return ran.err.find("\n             at " + process_fixture + ":") != std::string::npos;
  }();
  return has;
}

// One frame of a short backtrace of a function of the fixture's anonymous namespace. With debug
// information it shows the bare function name (which is all the debug information records) and
// the line of `marker`; without, the symbol table's demangled name and no location.
std::string fixture_frame(int number, const std::string& function, const std::string& marker) {
  const std::string head = "   " + std::to_string(number) + ": ";
  if (!fixture_has_line_info()) return head + "(anonymous namespace)::" + function + "()\n";
  return head + function + "\n             at " + line_of(process_fixture, marker) + "\n";
}

TEST(Backtrace, ShortFormShowsTheRaisingCodeAndStopsAtTheEntry) {
  const Ran ran = run_fixture("runtime_process", {"backtrace"}, {"VESK_BACKTRACE=1"});
  EXPECT_EQ(ran.exit_status, 101);
  EXPECT_EQ(normalise_ids(ran.err),
            "\nthread 'main' (TID) panicked at " +
                raise_location(process_fixture, "raised for a backtrace") +
                ":\nraised for a backtrace\nstack backtrace:\n" +
                fixture_frame(0, "raising_function_for_backtrace", "raised for a backtrace") +
                fixture_frame(1, "entry", "raising_function_for_backtrace();") +
                "note: Some details are omitted, run with `VESK_BACKTRACE=full` for a verbose "
                "backtrace.\n");
}

TEST(Backtrace, ShortFormOfASpawnedThreadLeavesOutTheThreadStart) {
  const Ran ran = run_fixture("runtime_process", {"thread-backtrace"}, {"VESK_BACKTRACE=1"});
  EXPECT_EQ(ran.exit_status, 0);  // A failing thread does not end the process.
  const std::string expected_start =
      "\nthread 'worker' (TID) panicked at " +
      raise_location(process_fixture, "raised for a backtrace") +
      ":\nraised for a backtrace\nstack backtrace:\n" +
      fixture_frame(0, "raising_function_for_backtrace", "raised for a backtrace");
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
        "vesk::runtime::call_with_backtrace_boundary", "vesk::run_process", "_start"}) {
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
