// Runs that end in the middle: a fatal signal or an exit in a test, and stack overflows with
// frames of every size on every kind of thread, up to frames far larger than the whole stack beside
// another test. Each report must still be complete (exact texts,
// jq for every JSON line, xmllint against the JUnit schema, the log), and the process must end
// by the real signal, or with status 101 after an exit.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace vesk::test_support {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitized = true;
#else
constexpr bool address_sanitized = false;
#endif

const std::string crash_source = "tests/fixtures/fixture_crash.cpp";

/// Fault addresses other than the null pointer differ from run to run.
std::string normalise_addresses(const std::string& text) {
  static const std::regex pattern(R"(\(address 0x[0-9a-f]{2,}\))");
  return std::regex_replace(text, pattern, "(address <ADDR>)");
}

// ---- A test that ends the process, in every format, on one thread and on several ----

struct Ending {
  std::string mode;   ///< FIXTURE_CRASH.
  std::string event;  ///< What the reports say happened to `crash::here`.
  int signal;         ///< The signal the process must end by; 0 for an exit (status 101).
  std::string program = "fixture_crash";
};

const Ending endings[] = {
    {"segv", "was killed by signal SIGSEGV (address 0x0)", SIGSEGV},
    {"abort", "was killed by signal SIGABRT", SIGABRT},
    {"fpe", "was killed by signal SIGFPE (address <ADDR>)", SIGFPE},
    {"ill", "was killed by signal SIGILL (address <ADDR>)", SIGILL},
    {"bus", "was killed by signal SIGBUS (address <ADDR>)", SIGBUS},
    {"exit", "called exit with status 0", 0},
    {"quick_exit", "called quick_exit with status 0", 0},
    {"_exit", "called exit with status 0", 0},
    {"_Exit", "called exit with status 0", 0},
    {"exec", "called exec to run /bin/true", 0},
    // From a shared library, in an executable that calls no exec function itself.
    {"library_exec", "called exec to run true", 0, "fixture_crash_library_exec"},
};

struct Layout {
  std::string name;               ///< "one" or "several": the data files' suffix.
  std::vector<std::string> args;  ///< Thread count.
  bool wait;                      ///< Tests wait for each other (several threads).
  std::string log;                ///< The expected log.
};

const Layout layouts[] = {
    {"one", {"--test-threads", "1"}, false, "ok a::passes\nfailed b::fails\nfailed crash::here\n"},
    {"several",
     {"--test-threads", "3"},
     true,
     "ok a::passes\nfailed b::fails\nfailed crash::here\nfailed wait::one\nfailed wait::two\n"},
};

const FormatArgs formats[] = {
    {"pretty", {}},
    {"terse", {"-q"}},
    {"json", {"-Zunstable-options", "--format", "json"}},
    {"junit", {"-Zunstable-options", "--format", "junit"}},
};

struct EndingCase {
  Ending ending;
  Layout layout;
  FormatArgs format;
  std::string label;
  friend void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.label; }
};

std::vector<EndingCase> ending_cases() {
  std::vector<EndingCase> cases;
  for (const Ending& ending : endings) {
    for (const Layout& layout : layouts) {
      for (const FormatArgs& format : formats) {
        cases.push_back(
            {ending, layout, format, ending.mode + "_" + layout.name + "_" + format.name});
      }
    }
  }
  return cases;
}

class ProcessEndsDuringRun : public testing::TestWithParam<EndingCase> {};

TEST_P(ProcessEndsDuringRun, CompletesEveryReport) {
  const EndingCase& c = GetParam();
  const bool by_signal = c.ending.signal != 0;
  if (sanitized && by_signal) GTEST_SKIP() << "the sanitizer reports faults itself";
  const TempDir dir;
  std::vector<std::string> args = c.layout.args;
  args.insert(args.end(), c.format.args.begin(), c.format.args.end());
  args.insert(args.end(), {"--logfile", (dir / "log").string()});
  auto env = unstable_environment();
  env["FIXTURE_CRASH"] = c.ending.mode;
  if (c.layout.wait) env["FIXTURE_CRASH_WAIT"] = "1";
  env["TERM"] = std::nullopt;
  const ProcessResult result = run_runner(fixture_program(c.ending.program), args, env);

  if (by_signal) {
    EXPECT_EQ(result.signal, c.ending.signal) << result.describe_end();
  } else {
    EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  }
  EXPECT_GOLDEN(normalise_addresses(normalise(result.out)),
                e2e_golden("crash_" + c.format.name + "_" + c.layout.name + ".txt")
                    .at(crash_source)
                    .with("<EVENT>", c.ending.event));
  EXPECT_EQ(read_file(dir / "log"), c.layout.log);
  if (c.format.name == "json") expect_every_line_is_json(result.out);
  if (c.format.name == "junit") expect_valid_junit(result.out);
}

INSTANTIATE_TEST_SUITE_P(Endings, ProcessEndsDuringRun, testing::ValuesIn(ending_cases()),
                         CaseLabel{});

// Without capture the test's thread holds its output back: every ending writes it out before the
// lines that end the run, in order with the failure report on standard error.
void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.mode;
}

class ProcessEndsWithoutCapture : public testing::TestWithParam<Ending> {};

TEST_P(ProcessEndsWithoutCapture, WritesOutWhatTheTestHeldBack) {
  const Ending& ending = GetParam();
  if (sanitized && ending.signal != 0) GTEST_SKIP() << "the sanitizer reports faults itself";
  ProcessOptions options;
  options.args = {"--test-threads", "1", "--no-capture"};
  options.env = runner_environment({{"FIXTURE_CRASH", ending.mode}, {"TERM", std::nullopt}});
  options.stdout_target = StdoutTarget::SharedWithStderr;
  const ProcessResult result = run_process(fixture_program(ending.program), options);
  if (ending.signal != 0) {
    EXPECT_EQ(result.signal, ending.signal) << result.describe_end();
  } else {
    EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  }
  const std::string expected =
      "\nrunning 6 tests\ntest a::passes ... a prints\nok\ntest b::fails ... b prints\n\n"
      "thread 'b::fails' (<TID>) panicked at <AT:(\"b failed\")>:\nb failed\n"
      "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\nFAILED\n"
      "test crash::here ... about to end \xff\nFAILED\n\n3 tests not run\n\nfailures:\n\n"
      "---- crash::here stdout ----\nthread 'crash::here' (<TID>) " +
      ending.event +
      "\n\n\nfailures:\n    b::fails\n    crash::here\n\ntest result: FAILED. 1 passed; 2 "
      "failed; 0 ignored; 0 measured; 0 filtered out; finished in <T>s\n\n";
  EXPECT_EQ(normalise_addresses(normalise(result.out)), resolve_locations(expected, crash_source));
}

INSTANTIATE_TEST_SUITE_P(Endings, ProcessEndsWithoutCapture, testing::ValuesIn(endings),
                         [](const testing::TestParamInfo<Ending>& ending_info) {
                           return ending_info.param.program == "fixture_crash"
                                      ? ending_info.param.mode
                                      : "library_exec";
                         });

// Two threads of one test fault at once: one of them reports, once, and the process ends by the
// signal. Without handlers the system's default takes over.
TEST(ProcessEndsDuringRun, TwoFaultsAtOnceReportOnce) {
  if (sanitized) GTEST_SKIP() << "the sanitizer reports faults itself";
  auto env = runner_environment({{"FIXTURE_CRASH", "segv_twice"}});
  const ProcessResult result =
      run_runner(fixture_program("fixture_crash"), {"--test-threads", "1"}, env);
  EXPECT_EQ(result.signal, SIGSEGV) << result.describe_end();
  // Whichever thread won, the report is the one of a single fault.
  const std::string out =
      replace_all(normalise(result.out), "thread 'crash::here::other'", "thread 'crash::here'");
  EXPECT_GOLDEN(
      out, e2e_golden("crash_pretty_one.txt").at(crash_source).with("<EVENT>", endings[0].event));
}

/// The pretty report of fixture_crash on one thread without the waiting tests: `crash::here`
/// passes when `crash_section` is empty, else fails with that section.
std::string four_test_report(const std::string& crash_section = {}) {
  const bool crash_fails = !crash_section.empty();
  std::string text = "\nrunning 4 tests\ntest a::passes ... ok\ntest b::fails ... FAILED\n";
  text += crash_fails ? "test crash::here ... FAILED\n" : "test crash::here ... ok\n";
  text +=
      "test zzz::later ... ok\n\nfailures:\n\n---- b::fails stdout ----\nb prints\n\n"
      "thread 'b::fails' (<TID>) panicked at <AT:(\"b failed\")>:\nb failed\n"
      "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n\n";
  text += crash_section;
  text += "\nfailures:\n    b::fails\n";
  if (crash_fails) text += "    crash::here\n";
  text += std::string("\ntest result: FAILED. ") +
          (crash_fails ? "2 passed; 2 failed" : "3 passed; 1 failed") +
          "; 0 ignored; 0 measured; 2 filtered out; finished in <T>s\n\n";
  return resolve_locations(text, crash_source);
}

/// A directory for LOCPATH that holds the de_DE.UTF-8 locale, made once by localedef; none when
/// it cannot be made.
const std::optional<std::string>& german_locale_path() {
  static const TempDir dir;
  static const std::optional<std::string> made = []() -> std::optional<std::string> {
    ProcessOptions localedef;
    localedef.args = {"-i", "de_DE", "-f", "UTF-8", (dir / "de_DE.UTF-8").string()};
    if (run_process("/usr/bin/localedef", localedef).exit_status != 0) return std::nullopt;
    return dir.path().string();
  }();
  return made;
}

// A forked child that exits, exits at once, execs or crashes ends only itself, and a test that
// closes or redirects descriptor 1 takes nothing of the report with it; a child writing into a
// pipe without a reader ends by SIGPIPE as it would from a shell, and a test's locale leaves the
// report's numbers as they are: the run goes on, and its report is the one of a run where the
// test did none of it.
TEST(ProcessEndsDuringRun, NeitherAForkedChildsEndNorALostDescriptorTouchesTheReport) {
  for (const char* mode : {"fork_exit", "fork__exit", "fork_exec", "fork_segv", "close_stdout",
                           "redirect_stdout", "pipe_child", "setlocale"}) {
    auto env = runner_environment({{"FIXTURE_CRASH", mode}});
    if (std::string_view(mode) == "setlocale") {
      if (!german_locale_path()) {
        if (std::getenv("CI") != nullptr) ADD_FAILURE() << "localedef cannot make de_DE.UTF-8";
        continue;  // A developer's machine without the locale sources.
      }
      env["LOCPATH"] = *german_locale_path();
    }
    const ProcessResult result = run_runner(fixture_program("fixture_crash"),
                                            {"--test-threads", "1", "--skip", "wait"}, env);
    EXPECT_EQ(result.exit_status, 101) << mode << ": " << result.describe_end();
    EXPECT_EQ(normalise(result.out), four_test_report()) << mode;
  }
}

// A test that closes the report's descriptor (closefrom) and opens a file that gets its number:
// the report never goes into that file; it ends with an error naming the descriptor, status 101.
TEST(ProcessEndsDuringRun, ATestThatTakesTheReportsDescriptorEndsTheReportNeverMisdirectsIt) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string out;  ///< The report up to the test that took the descriptor.
  };
  const std::vector<Case> cases = {
      {"pretty",
       {},
       "\nrunning 4 tests\ntest a::passes ... ok\ntest b::fails ... FAILED\ntest crash::here ... "},
      {"json",
       {"-Zunstable-options", "--format", "json"},
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 4 }\n"
       "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a::passes\" }\n"
       "{ \"type\": \"test\", \"name\": \"a::passes\", \"event\": \"ok\" }\n"
       "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"b::fails\" }\n"},
      {"junit",
       {"-Zunstable-options", "--format", "junit"},
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
  };
  static const std::regex lost_descriptor(
      "error: io error when listing tests: the report's descriptor [0-9]+ no longer refers to the "
      "file it was opened on \\(a test closed it, or put another file in its place\\); the "
      "report cannot go on\n");
  for (const Case& c : cases) {
    const TempDir dir;
    const std::string file = (dir / "test's file").string();
    auto env = unstable_environment();
    env["FIXTURE_CRASH"] = "closefrom";
    env["FIXTURE_CRASH_FILE"] = file;
    std::vector<std::string> args = {"--test-threads", "1", "--skip", "wait"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult result = run_runner(fixture_program("fixture_crash"), args, env);
    EXPECT_EQ(result.exit_status, 101) << c.label << ": " << result.describe_end();
    EXPECT_EQ(read_file(file), "") << c.label;
    EXPECT_TRUE(std::regex_search(result.err, lost_descriptor)) << c.label << ": " << result.err;
    EXPECT_TRUE(normalise(result.out).starts_with(c.out)) << c.label << ": " << result.out;
  }
}

// A test whose own thread ends under it (pthread_exit, a cancellation) never returned: it fails
// with its output and a line saying so, and the run goes on instead of waiting for it for ever.
TEST(ProcessEndsDuringRun, ATestWhoseThreadEndsUnderItFailsAndTheRunGoesOn) {
  for (const std::string mode : {"pthread_exit", "cancel"}) {
    // The address sanitizer's own consistency check fails while a cancelled thread unwinds.
    if (address_sanitized && mode == "cancel") continue;
    auto env = runner_environment({{"FIXTURE_CRASH", mode}});
    const ProcessResult result = run_runner(fixture_program("fixture_crash"),
                                            {"--test-threads", "1", "--skip", "wait"}, env);
    EXPECT_EQ(result.exit_status, 101) << mode << ": " << result.describe_end();
    EXPECT_EQ(normalise(result.out),
              four_test_report("---- crash::here stdout ----\n"
                               "about to end \xEF\xBF\xBD\n"
                               "thread 'crash::here' (<TID>) ended before its test returned "
                               "(pthread_exit or cancellation)\n\n"))
        << mode;
  }
}

TEST(ProcessEndsDuringRun, NoCrashHandlerLeavesTheSignalToTheSystem) {
  if (sanitized) GTEST_SKIP() << "the sanitizer reports faults itself";
  auto env = runner_environment({{"FIXTURE_CRASH", "segv"}, {"VESK_TEST_NO_CRASH_HANDLER", "1"}});
  const ProcessResult result =
      run_runner(fixture_program("fixture_crash"), {"--test-threads", "1"}, env);
  EXPECT_EQ(result.signal, SIGSEGV) << result.describe_end();
  EXPECT_EQ(result.out.find("test result"), std::string::npos) << result.out;
}

// Sanitizer builds keep the sanitizer's own report of the fault.
TEST(ProcessEndsDuringRun, SanitizerReportStays) {
  if (!sanitized) GTEST_SKIP() << "only sanitizer builds";
  auto env = runner_environment({{"FIXTURE_CRASH", "segv"}});
  const ProcessResult result =
      run_runner(fixture_program("fixture_crash"), {"--test-threads", "1"}, env);
  EXPECT_NE(result.exit_status, 0) << result.describe_end();
  // The undefined-behaviour sanitizer sees the null pointer first where it is built in.
  const bool reported =
      result.err.find("Sanitizer: SEGV on unknown address") != std::string::npos ||
      result.err.find("runtime error: load of null pointer") != std::string::npos;
  EXPECT_TRUE(reported) << result.err;
  EXPECT_EQ(result.out.find("test result"), std::string::npos) << result.out;
}

// ---- Stack overflows: frames of 1 KiB to 1 MiB, on every kind of thread ----

struct OverflowCase {
  std::string kind;   ///< FIXTURE_THREAD_KIND.
  std::size_t frame;  ///< FIXTURE_FRAME_BYTES.
  std::string label;
  friend void PrintTo(const OverflowCase& c, std::ostream* out) { *out << c.label; }
};

std::vector<OverflowCase> overflow_cases(std::initializer_list<const char*> kinds) {
  std::vector<OverflowCase> cases;
  for (const char* kind : kinds) {
    for (const std::size_t frame : {1024UL, 8192UL, 28672UL, 65536UL, 262144UL, 1048576UL}) {
      cases.push_back({kind, frame, std::string(kind) + "_" + std::to_string(frame)});
    }
  }
  return cases;
}

/// The pretty report of fixture_overflow after `thread` overflowed.
std::string overflow_report(const std::string& kind, const std::string& thread) {
  const bool main_thread = kind == "main";
  std::string text = "\nrunning 3 tests\n";
  text += main_thread ? "test a::passes ... ignored\ntest zzz::later ... ignored\n"
                      : "test a::passes ... ok\n";
  text += "test overflow::here ... FAILED\n";
  // Every test started on the main thread: no line for the tests not run.
  if (!main_thread) text += "\n1 test not run\n";
  text += "\nfailures:\n\n---- overflow::here stdout ----\ndescending\nthread '" + thread +
          "' (<TID>) has overflowed its stack\n\n\nfailures:\n    overflow::here\n\ntest result: "
          "FAILED. ";
  text += main_thread ? "0 passed; 1 failed; 2 ignored" : "1 passed; 1 failed; 0 ignored";
  text += "; 0 measured; 0 filtered out; finished in <T>s\n\n";
  return text;
}

class StackOverflow : public testing::TestWithParam<OverflowCase> {};

TEST_P(StackOverflow, IsReportedFirstAndTheReportsComplete) {
  if (sanitized) GTEST_SKIP() << "the sanitizer reports stack overflows itself";
  const OverflowCase& c = GetParam();
  auto env = runner_environment(
      {{"FIXTURE_THREAD_KIND", c.kind}, {"FIXTURE_FRAME_BYTES", std::to_string(c.frame)}});
  env["TERM"] = std::nullopt;
  std::vector<std::string> args = {"--test-threads", "1"};
  if (c.kind == "main") args.emplace_back("--bench");
  const ProcessResult result = run_runner(fixture_program("fixture_overflow"), args, env);

  // A std::thread carries no name of its own.
  const std::string thread = c.kind == "main"         ? "main"
                             : c.kind == "spawned"    ? "overflow::here::child"
                             : c.kind == "std_thread" ? "<unnamed>"
                                                      : "overflow::here";
  EXPECT_EQ(result.signal, SIGABRT) << result.describe_end();
  EXPECT_EQ(result.err, "\nthread '" + thread +
                            "' has overflowed its stack\nfatal runtime error: stack overflow, "
                            "aborting\n");
  EXPECT_EQ(normalise(result.out), overflow_report(c.kind, thread));
}

INSTANTIATE_TEST_SUITE_P(
    Threads, StackOverflow,
    testing::ValuesIn(overflow_cases({"test", "spawned", "std_thread", "main"})), CaseLabel{});

// ---- One frame larger than the whole stack, beside another test ----

struct LargeFrameCase {
  std::size_t frame;  ///< FIXTURE_FRAME_BYTES.
  std::string label;
  friend void PrintTo(const LargeFrameCase& c, std::ostream* out) { *out << c.label; }
};

class LargeFrame : public testing::TestWithParam<LargeFrameCase> {};

// The frame jumps past the guard without touching it: it must land in the gap below its own stack
// and be reported as an overflow, never write into the stack of the test running beside it.
TEST_P(LargeFrame, OverflowsItsOwnStackAndLeavesTheNeighboursFrameAlone) {
  if (sanitized) GTEST_SKIP() << "the sanitizer reports stack overflows itself";
  auto env = runner_environment({{"FIXTURE_FRAME_BYTES", std::to_string(GetParam().frame)}});
  env["TERM"] = std::nullopt;
  const ProcessResult result =
      run_runner(fixture_program("fixture_large_frame"), {"--test-threads", "2"}, env);
  EXPECT_EQ(result.signal, SIGABRT) << result.describe_end() << "\n" << result.out;
  EXPECT_EQ(result.err,
            "\nthread 'a::large_frame' has overflowed its stack\nfatal runtime error: stack "
            "overflow, aborting\n");
  EXPECT_EQ(normalise(result.out),
            "\nrunning 2 tests\ntest a::large_frame ... FAILED\ntest b::holds_its_frame ... "
            "FAILED\n\nfailures:\n\n---- a::large_frame stdout ----\n"
            "thread 'a::large_frame' (<TID>) has overflowed its stack\n\n"
            "---- b::holds_its_frame stdout ----\ntest still running when thread "
            "'a::large_frame' (<TID>) has overflowed its stack\n\n\nfailures:\n    "
            "a::large_frame\n    b::holds_its_frame\n\ntest result: FAILED. 0 passed; 2 failed; "
            "0 ignored; 0 measured; 0 filtered out; finished in <T>s\n\n");
}

INSTANTIATE_TEST_SUITE_P(Frames, LargeFrame,
                         testing::Values(LargeFrameCase{10'700'800, "10450_KiB"},
                                         LargeFrameCase{16UL << 20, "16_MiB"},
                                         LargeFrameCase{256UL << 20, "256_MiB"}),
                         CaseLabel{});

}  // namespace
}  // namespace vesk::test_support
