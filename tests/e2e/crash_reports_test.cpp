// Runs that end in the middle: a fatal signal or an exit in a test, and stack overflows with
// frames of every size on every kind of thread, up to frames far larger than the whole stack beside
// another test. Each report must still be complete (exact texts,
// jq for every JSON line, xmllint against the JUnit schema, the log), and the process must end
// by the real signal, or with status 101 after an exit.
#include <signal.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace crash_reports {
namespace {

using namespace vesk::test_support;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitized = true;
#else
constexpr bool address_sanitized = false;
#endif

#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitized = true;
#else
constexpr bool thread_sanitized = false;
#endif

const std::string crash_source = "tests/fixtures/fixture_crash.cpp";
const std::string sanitizer_event =
    "was stopped by the sanitizer, which reported an error and ended the run";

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

}  // namespace

namespace process_ends_during_run {
namespace {

VESK_TEST_EACH(completes_every_report, labelled(ending_cases()), c) {
  const bool by_signal = c.ending.signal != 0;
  if (sanitized && by_signal) vesk::skip("the sanitizer reports faults itself");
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
    vesk::expect_eq(result.signal, c.ending.signal, result.describe_end());
  } else {
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
  }
  expect_golden(normalise_addresses(normalise(result.out)),
                e2e_golden("crash_" + c.format.name + "_" + c.layout.name + ".txt")
                    .at(crash_source)
                    .with("<EVENT>", c.ending.event));
  vesk::expect_eq(read_file(dir / "log"), c.layout.log);
  if (c.format.name == "json") expect_every_line_is_json(result.out);
  if (c.format.name == "junit") expect_valid_junit(result.out);
}

// Without capture the test's thread holds its output back: every ending writes it out before the
// lines that end the run, in order with the failure report on standard error.
std::vector<vesk::Case<Ending>> ending_modes() {
  std::vector<vesk::Case<Ending>> cases;
  for (const Ending& ending : endings) {
    cases.push_back(vesk::case_of(
        ending.program == "fixture_crash" ? ending.mode : std::string("library_exec"), ending));
  }
  return cases;
}

VESK_TEST_EACH(writes_out_what_the_test_held_back_without_capture, ending_modes(), ending) {
  if (sanitized && ending.signal != 0) vesk::skip("the sanitizer reports faults itself");
  ProcessOptions options;
  options.args = {"--test-threads", "1", "--no-capture"};
  options.env = runner_environment({{"FIXTURE_CRASH", ending.mode}, {"TERM", std::nullopt}});
  options.stdout_target = StdoutTarget::SharedWithStderr;
  const ProcessResult result = run_process(fixture_program(ending.program), options);
  if (ending.signal != 0) {
    vesk::expect_eq(result.signal, ending.signal, result.describe_end());
  } else {
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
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
  vesk::expect_eq(normalise_addresses(normalise(result.out)),
                  resolve_locations(expected, crash_source));
}

// Two threads of one test fault at once: one of them reports, once, and the process ends by the
// signal. Without handlers the system's default takes over.
VESK_TEST(two_faults_at_once_report_once) {
  if (sanitized) vesk::skip("the sanitizer reports faults itself");
  auto env = runner_environment({{"FIXTURE_CRASH", "segv_twice"}});
  const ProcessResult result =
      run_runner(fixture_program("fixture_crash"), {"--test-threads", "1"}, env);
  vesk::expect_eq(result.signal, SIGSEGV, result.describe_end());
  // Whichever thread won, the report is the one of a single fault.
  const std::string out =
      replace_all(normalise(result.out), "thread 'crash::here::other'", "thread 'crash::here'");
  expect_golden(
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
VESK_TEST(neither_a_forked_childs_end_nor_a_lost_descriptor_touches_the_report) {
  for (const char* mode : {"fork_exit", "fork__exit", "fork_exec", "fork_segv", "close_stdout",
                           "redirect_stdout", "pipe_child", "setlocale"}) {
    auto note = vesk::context(mode);
    auto env = runner_environment({{"FIXTURE_CRASH", mode}});
    if (std::string_view(mode) == "setlocale") {
      if (!german_locale_path()) {
        if (std::getenv("CI") != nullptr) VESK_EXPECT(false, "localedef cannot make de_DE.UTF-8");
        continue;  // A developer's machine without the locale sources.
      }
      env["LOCPATH"] = *german_locale_path();
    }
    const ProcessResult result = run_runner(fixture_program("fixture_crash"),
                                            {"--test-threads", "1", "--skip", "wait"}, env);
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
    vesk::expect_eq(normalise(result.out), four_test_report());
  }
}

// A test that closes the report's descriptor (closefrom) and opens a file that gets its number:
// the report never goes into that file; it ends with an error naming the descriptor, status 101.
VESK_TEST(a_test_that_takes_the_reports_descriptor_ends_the_report_never_misdirects_it) {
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
    auto note = vesk::context(c.label);
    const TempDir dir;
    const std::string file = (dir / "test's file").string();
    auto env = unstable_environment();
    env["FIXTURE_CRASH"] = "closefrom";
    env["FIXTURE_CRASH_FILE"] = file;
    std::vector<std::string> args = {"--test-threads", "1", "--skip", "wait"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult result = run_runner(fixture_program("fixture_crash"), args, env);
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
    vesk::expect_eq(read_file(file), "");
    VESK_EXPECT(std::regex_search(result.err, lost_descriptor), result.err);
    vesk::expect_starts_with(normalise(result.out), c.out);
  }
}

// A test whose own thread ends under it (pthread_exit, a cancellation) never returned: it fails
// with its output and a line saying so, and the run goes on instead of waiting for it for ever.
VESK_TEST(a_test_whose_thread_ends_under_it_fails_and_the_run_goes_on) {
  for (const std::string mode : {"pthread_exit", "cancel"}) {
    auto note = vesk::context(mode);
    // The address sanitizer's own consistency check fails while a cancelled thread unwinds.
    if (address_sanitized && mode == "cancel") continue;
#if defined(_LIBCPP_VERSION)
    // Debian's libc++ unwinds C++ exceptions with LLVM's libunwind, the C library its ending
    // threads with GCC's, and libc++abi cannot resume that unwinding after a catch (...): such a
    // thread ends the process, which the crash path reports for the whole run.
    continue;
#endif
    auto env = runner_environment({{"FIXTURE_CRASH", mode}});
    const ProcessResult result = run_runner(fixture_program("fixture_crash"),
                                            {"--test-threads", "1", "--skip", "wait"}, env);
    vesk::expect_eq(result.exit_status, 101, result.describe_end());
    vesk::expect_eq(normalise(result.out),
                    four_test_report("---- crash::here stdout ----\n"
                                     "about to end \xEF\xBF\xBD\n"
                                     "thread 'crash::here' (<TID>) ended before its test returned "
                                     "(pthread_exit or cancellation)\n\n"));
  }
}

VESK_TEST(no_crash_handler_leaves_the_signal_to_the_system) {
  if (sanitized) vesk::skip("the sanitizer reports faults itself");
  auto env = runner_environment({{"FIXTURE_CRASH", "segv"}, {"VESK_TEST_NO_CRASH_HANDLER", "1"}});
  const ProcessResult result =
      run_runner(fixture_program("fixture_crash"), {"--test-threads", "1"}, env);
  vesk::expect_eq(result.signal, SIGSEGV, result.describe_end());
  vesk::expect_eq(result.out.find("test result"), std::string::npos, result.out);
}

// A sanitizer takes the fatal signal itself, reports it, and ends the process with its own
// status; its death callback completes every report first, saying that the sanitizer ended the
// run. fixture_crash_asan is built with AddressSanitizer over the runtime built without it, as a
// user's own build may be; the thread sanitizer's build has its own fixture_crash end so.
std::vector<vesk::Case<FormatArgs>> named_formats() {
  std::vector<vesk::Case<FormatArgs>> cases;
  for (const FormatArgs& format : formats) cases.push_back(vesk::case_of(format.name, format));
  return cases;
}

VESK_TEST_EACH(a_sanitizer_ending_completes_every_report, named_formats(), format) {
  const TempDir dir;
  std::vector<std::string> args = {"--test-threads", "1", "--logfile", (dir / "log").string()};
  args.insert(args.end(), format.args.begin(), format.args.end());
  auto env = unstable_environment();
  env["FIXTURE_CRASH"] = "segv";
  env["TERM"] = std::nullopt;
  env["XML_OUTPUT_FILE"] = (dir / "test.xml").string();
  const ProcessResult result = run_runner(
      fixture_program(thread_sanitized ? "fixture_crash" : "fixture_crash_asan"), args, env);
  vesk::expect_eq(result.exit_status, thread_sanitized ? 66 : 1, result.describe_end());
  // The undefined-behaviour sanitizer sees the null pointer first where it is built in.
  const bool reported =
      result.err.find("Sanitizer: SEGV on unknown address") != std::string::npos ||
      result.err.find("runtime error: load of null pointer") != std::string::npos;
  VESK_EXPECT(reported, result.err);
  expect_golden(normalise(result.out), e2e_golden("crash_" + format.name + "_one.txt")
                                           .at(crash_source)
                                           .with("<EVENT>", sanitizer_event));
  vesk::expect_eq(read_file(dir / "log"), "ok a::passes\nfailed b::fails\nfailed crash::here\n");
  if (format.name == "json") expect_every_line_is_json(result.out);
  if (format.name == "junit") expect_valid_junit(result.out);
  const std::string xml = read_file(dir / "test.xml");
  expect_valid_junit(xml);
  vesk::expect_contains(xml, "<failure message=\"thread 'crash::here' (");
  vesk::expect_contains(xml, ") " + sanitizer_event + "\" type=\"crash\"/>");
}

}  // namespace
}  // namespace process_ends_during_run

namespace {

// ---- Stack overflows: frames of 1 KiB to 1 MiB, on every kind of thread ----

struct OverflowCase {
  std::string kind;   ///< FIXTURE_THREAD_KIND.
  std::size_t frame;  ///< FIXTURE_FRAME_BYTES.
  std::string label;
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

}  // namespace

namespace stack_overflow {
namespace {

VESK_TEST_EACH(is_reported_first_and_the_reports_complete,
               labelled(overflow_cases({"test", "spawned", "std_thread", "main"})), c) {
  if (sanitized) vesk::skip("the sanitizer reports stack overflows itself");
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
  vesk::expect_eq(result.signal, SIGABRT, result.describe_end());
  vesk::expect_eq(result.err, "\nthread '" + thread +
                                  "' has overflowed its stack\nfatal runtime error: stack "
                                  "overflow, aborting\n");
  vesk::expect_eq(normalise(result.out), overflow_report(c.kind, thread));
}

}  // namespace
}  // namespace stack_overflow

namespace {

// ---- One frame larger than the whole stack, beside another test ----

struct LargeFrameCase {
  std::size_t frame;  ///< FIXTURE_FRAME_BYTES.
  std::string label;
};

const LargeFrameCase large_frames[] = {
    {10'700'800, "10450_KiB"},
    {16UL << 20, "16_MiB"},
    {256UL << 20, "256_MiB"},
};

}  // namespace

namespace large_frame {
namespace {

// The frame jumps past the guard without touching it: it must land in the gap below its own stack
// and be reported as an overflow, never write into the stack of the test running beside it.
VESK_TEST_EACH(overflows_its_own_stack_and_leaves_the_neighbours_frame_alone,
               labelled(large_frames), c) {
  if (sanitized) vesk::skip("the sanitizer reports stack overflows itself");
  auto env = runner_environment({{"FIXTURE_FRAME_BYTES", std::to_string(c.frame)}});
  env["TERM"] = std::nullopt;
  const ProcessResult result =
      run_runner(fixture_program("fixture_large_frame"), {"--test-threads", "2"}, env);
  vesk::expect_eq(result.signal, SIGABRT, result.describe_end() + "\n" + result.out);
  vesk::expect_eq(result.err,
                  "\nthread 'a::large_frame' has overflowed its stack\nfatal runtime error: "
                  "stack overflow, aborting\n");
  vesk::expect_eq(normalise(result.out),
                  "\nrunning 2 tests\ntest a::large_frame ... FAILED\ntest b::holds_its_frame "
                  "... FAILED\n\nfailures:\n\n---- a::large_frame stdout ----\n"
                  "thread 'a::large_frame' (<TID>) has overflowed its stack\n\n"
                  "---- b::holds_its_frame stdout ----\ntest still running when thread "
                  "'a::large_frame' (<TID>) has overflowed its stack\n\n\nfailures:\n    "
                  "a::large_frame\n    b::holds_its_frame\n\ntest result: FAILED. 0 passed; 2 "
                  "failed; 0 ignored; 0 measured; 0 filtered out; finished in <T>s\n\n");
}

}  // namespace
}  // namespace large_frame
}  // namespace crash_reports
