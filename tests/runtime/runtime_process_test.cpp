// Process start-up, stack-overflow detection, the terminate rule and backtraces, observed from
// outside by running small fixture executables.
#include <csignal>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/process.hpp"
#include "tests/support/text.hpp"

// The sanitizers handle faults themselves, so the runtime leaves detection to them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZERS() vesk::skip("faults are the sanitizer's business")
#else
#define SKIP_UNDER_SANITIZERS() static_cast<void>(0)
#endif

namespace runtime_process {
namespace {

using namespace vesk;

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
    const std::size_t column =
        call == std::string::npos ? 0 : test_support::recorded_column(line, call + 13);
    return path + ":" + std::to_string(number) + ":" + std::to_string(column);
  }
  VESK_EXPECT(false, marker + " not found in " + path);
  return {};
}

std::string line_of(const std::string& path, const std::string& marker) {
  const std::string location = raise_location(path, marker);
  return location.substr(0, location.rfind(':'));
}

const std::string process_fixture = "tests/fixtures/runtime_process.cpp";

// Thread ids vary from run to run. The pattern is compiled once: compiling fills the C++
// library's shared character tables, which tests running side by side must not do at once.
std::string normalise_ids(const std::string& text) {
  static const std::regex id(R"(\(\d+\) )");
  return std::regex_replace(text, id, "(TID) ");
}

const std::string backtrace_note =
    "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";

VESK_TEST(entry_exit_status_and_report_follow_how_the_entry_ended) {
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
    const auto note = context(c.mode);
    const Ran ran = run_fixture("runtime_process", {c.mode}, {"VESK_BACKTRACE"});
    expect_eq(ran.signal, 0);
    expect_eq(ran.exit_status, c.exit_status);
    expect_eq(ran.out, c.out);
    expect_eq(normalise_ids(ran.err), c.err);
  }
}

VESK_TEST(entry_records_the_arguments_program_name_first) {
  const Ran ran = run_fixture("runtime_process", {"arguments", "two words", ""});
  expect_eq(ran.exit_status, 0);
  expect_eq(ran.out,
            VESK_BINARY_DIR "/fixtures/runtime_process\narguments\ntwo words\n\nentry returned\n");
}

VESK_TEST(entry_reopens_closed_standard_descriptors_on_dev_null) {
  const Ran ran = run_fixture(FixtureRun{"runtime_process", {"fds"}, {}, true, true});
  expect_eq(ran.exit_status, 0);
  check_eq(ran.err.substr(0, ran.err.find("2: ")), "0: /dev/null\n1: /dev/null\n");
}

VESK_TEST(writing_to_a_pipe_without_reader_fails_instead_of_killing) {
  const Ran ran = run_fixture("runtime_process", {"sigpipe"});
  expect_eq(ran.signal, 0);
  expect_eq(ran.exit_status, 0);
  expect_eq(ran.out, "write returned -1 errno " + std::to_string(EPIPE) + "\nentry returned\n");
}

VESK_TEST(stack_overflow_names_the_thread_and_aborts) {
  SKIP_UNDER_SANITIZERS();
  struct Case {
    std::string mode;
    std::string thread;
  };
  for (const Case& c : std::vector<Case>{
           {"thread", "deep::recursion"}, {"std_thread", "<unnamed>"}, {"main", "main"}}) {
    const auto note = context(c.mode);
    const Ran ran = run_fixture("runtime_stack_overflow", {c.mode});
    expect_eq(ran.signal, SIGABRT);
    expect_eq(ran.err, "\nthread '" + c.thread +
                           "' has overflowed its stack\nfatal runtime error: stack overflow, "
                           "aborting\n");
  }
}

VESK_TEST(other_faults_than_a_stack_overflow_keep_their_default_behaviour) {
  SKIP_UNDER_SANITIZERS();
  const Ran ran = run_fixture("runtime_stack_overflow", {"null"});
  expect_eq(ran.signal, SIGSEGV);
  expect_eq(ran.err, "");
}

VESK_TEST(terminate_rule_captured_output_reaches_standard_output_before_the_abort) {
  const Ran ran = run_fixture("runtime_terminate", {}, {"VESK_BACKTRACE"});
  expect_eq(ran.signal, SIGABRT);
  expect_eq(normalise_ids(ran.out),
            "captured before the failure\nalso captured\n"
            "\nthread 'main' (TID) panicked at " +
                raise_location("tests/fixtures/runtime_terminate.cpp", "failure inside noexcept") +
                ":\nfailure inside noexcept\n" + backtrace_note);
  expect_eq(normalise_ids(ran.err),
            "\nthread 'main' (TID) could not unwind a failure: failure inside noexcept\n"
            "fatal runtime error: terminate called, aborting\n");
}

VESK_TEST(terminate_rule_names_an_exception_that_cannot_unwind) {
  const Ran ran = run_fixture("runtime_terminate", {"exception"});
  expect_eq(ran.signal, SIGABRT);
  expect_eq(ran.out, "captured before the failure\nalso captured\n");
  expect_eq(normalise_ids(ran.err),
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
// information it shows the name the debug information records (GCC's the bare name, clang's the
// linkage name, demangled) and the line of `marker`; without, the symbol table's demangled name
// and no location.
std::string fixture_frame(int number, const std::string& function, const std::string& marker) {
  const std::string head = "   " + std::to_string(number) + ": ";
  const std::string demangled = "(anonymous namespace)::" + function + "()";
  if (!fixture_has_line_info()) return head + demangled + "\n";
#if defined(__clang__)
  const std::string& recorded = demangled;
#else
  const std::string& recorded = function;
#endif
  return head + recorded + "\n             at " + line_of(process_fixture, marker) + "\n";
}

VESK_TEST(backtrace_short_form_shows_the_raising_code_and_stops_at_the_entry) {
  const Ran ran = run_fixture("runtime_process", {"backtrace"}, {"VESK_BACKTRACE=1"});
  expect_eq(ran.exit_status, 101);
  expect_eq(normalise_ids(ran.err),
            "\nthread 'main' (TID) panicked at " +
                raise_location(process_fixture, "raised for a backtrace") +
                ":\nraised for a backtrace\nstack backtrace:\n" +
                fixture_frame(0, "raising_function_for_backtrace", "raised for a backtrace") +
                fixture_frame(1, "entry", "raising_function_for_backtrace();") +
                "note: Some details are omitted, run with `VESK_BACKTRACE=full` for a verbose "
                "backtrace.\n");
}

VESK_TEST(backtrace_short_form_of_a_spawned_thread_leaves_out_the_thread_start) {
  const Ran ran = run_fixture("runtime_process", {"thread-backtrace"}, {"VESK_BACKTRACE=1"});
  expect_eq(ran.exit_status, 0);  // A failing thread does not end the process.
  const std::string expected_start =
      "\nthread 'worker' (TID) panicked at " +
      raise_location(process_fixture, "raised for a backtrace") +
      ":\nraised for a backtrace\nstack backtrace:\n" +
      fixture_frame(0, "raising_function_for_backtrace", "raised for a backtrace");
  const std::string err = normalise_ids(ran.err);
  expect_eq(err.substr(0, expected_start.size()), expected_start);
  expect_eq(err.find("runtime/"), std::string::npos, err);
  expect_eq(err.find("vesk::runtime"), std::string::npos, err);
  expect_ends_with(err, "for a verbose backtrace.\n");
}

VESK_TEST(backtrace_full_form_shows_every_frame) {
  const Ran ran = run_fixture("runtime_process", {"backtrace"}, {"VESK_BACKTRACE=full"});
  expect_eq(ran.exit_status, 101);
  for (const char* frame :
       {"vesk::runtime::write_failure_report", "raising_function_for_backtrace",
        "vesk::runtime::call_with_backtrace_boundary", "vesk::run_process", "_start"}) {
    expect_contains(ran.err, frame);
  }
  expect_eq(ran.err.find("note:"), std::string::npos, ran.err);
  expect_eq(ran.err.find("0xffffffffffffffff"), std::string::npos, ran.err);
}

VESK_TEST(backtrace_zero_means_no_backtrace) {
  const Ran ran = run_fixture("runtime_process", {"backtrace"}, {"VESK_BACKTRACE=0"});
  expect_eq(normalise_ids(ran.err), "\nthread 'main' (TID) panicked at " +
                                        raise_location(process_fixture, "raised for a backtrace") +
                                        ":\nraised for a backtrace\n" + backtrace_note);
}

}  // namespace
}  // namespace runtime_process
