// Output of every standard stream, from a test's thread and the threads it creates, lands in the
// test's own capture in call order, in every format; machine-readable reports stay valid whatever
// a test writes past the streams or leaves behind; a slow reader of a non-blocking standard output
// loses nothing.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace stream_capture {
namespace {

using namespace vesk;
using namespace vesk::test_support;

const std::string streams_source = "tests/fixtures/fixture_streams.cpp";
const std::string stray_bytes = "stray bytes\nfrom a child process\n";

std::string streams_program() {
  return fixture_program("fixture_streams");
}

struct FormatCase {
  const char* label;
  const char* format;
  const char* expected_file;
  std::string expected_err;  ///< Bytes written past every stream land here for json and junit.
};

const std::vector<FormatCase> format_cases = {
    {"pretty", "pretty", "streams_pretty.txt", ""},
    {"terse", "terse", "streams_terse.txt", ""},
    {"json", "json", "streams_json.txt", stray_bytes},
    {"junit", "junit", "streams_junit.txt", stray_bytes},
};

// One thread keeps the order fixed. The test that spawns threads of every kind, and the one that
// runs after a test that broke every stream's state, show their output whole.
VESK_TEST_EACH(every_stream_is_captured_in_call_order_in_every_format, labelled(format_cases),
               format_case) {
  const ProcessResult result = run_runner(streams_program(),
                                          {"-Zunstable-options", "--test-threads", "1", "--skip",
                                           "many_threads", "--format", format_case.format},
                                          unstable_environment());
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(result.err, format_case.expected_err);
  expect_golden(normalise(result.out), e2e_golden(format_case.expected_file).at(streams_source));
  if (std::string_view(format_case.format) == "json") expect_every_line_is_json(result.out);
  if (std::string_view(format_case.format) == "junit") expect_valid_junit(result.out);
}

// Each failed test's captured output, by name, from a JSON report (the backtrace note, which goes
// with whichever failure comes first, left out).
std::map<std::string, std::string> outputs_by_test(const std::string& report) {
  ProcessOptions jq;
  jq.args = {"-r", "select(.event == \"failed\" and .type == \"test\") | .name, (.stdout | @json)"};
  jq.stdin_data = report;
  const ProcessResult extracted = run_process("/usr/bin/jq", jq);
  vesk::expect_eq(extracted.exit_status, 0, extracted.describe_end() + "\n" + extracted.err);
  const std::vector<std::string> lines = split_lines(extracted.out);
  std::map<std::string, std::string> outputs;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    outputs[lines[i]] = replace_all(
        normalise(lines[i + 1]),
        "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\\n", "");
  }
  return outputs;
}

VESK_TEST(every_stream_on_many_threads_keeps_each_tests_output_apart_and_whole) {
  // The stream objects are the process's, so a test breaking their states would mute the tests
  // running beside it; those tests are left out here.
  const auto run = [](const char* threads) {
    return run_runner(
        streams_program(),
        {"-Zunstable-options", "--format", "json", "--skip", "state::", "--test-threads", threads},
        unstable_environment());
  };
  const ProcessResult single = run("1");
  const ProcessResult multi = run("8");
  vesk::expect_eq(multi.exit_status, 101, multi.describe_end());
  std::map<std::string, std::string> expected = outputs_by_test(single.out);
  std::map<std::string, std::string> actual = outputs_by_test(multi.out);
  vesk::check_eq(actual.size(), 4U, multi.out);

  // Eight threads of one test printed 50 lines each, alternating printf and std::cout: any
  // interleaving of threads, but each thread's lines whole and in order.
  const std::string many = actual["streams::many_threads"];
  static const std::regex line_pattern(R"(thread ([0-7]) line ([0-9]+)\\n)");
  std::vector<int> next_line(8, 0);
  for (std::sregex_iterator it(many.begin(), many.end(), line_pattern), end; it != end; ++it) {
    const int thread = std::stoi((*it)[1]);
    auto note = vesk::context("thread ", thread);
    vesk::expect_eq(std::stoi((*it)[2]), next_line[static_cast<std::size_t>(thread)]++);
  }
  vesk::expect_eq(next_line, std::vector<int>(8, 50));
  vesk::expect_eq(std::regex_replace(many, line_pattern, ""),
                  "\"\\nthread 'streams::many_threads' (<TID>) panicked at "
                  "tests/fixtures/fixture_streams.cpp:0:0:\\ndone\\n\"");
  expected.erase("streams::many_threads");
  actual.erase("streams::many_threads");
  vesk::expect_eq(actual, expected);
}

struct NoCaptureCase {
  const char* label;
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

const std::string every_stream_out =
    "std::cout 42\nprintf 42\nputs\nfputs stdout\nfwrite\n!\nstd::wcout \xC3\xA9 \xE2\x82\xAC "
    "\xEF\xBF\xBD\n";
const std::string every_stream_err = "std::wcerr 7\nstd::wclog\nstd::clog\nstd::cerr\n";
const std::string every_stream_report =
    "\nthread 'streams::every_stream' (<TID>) panicked at <AT:(3, 4)>:\n"
    "assertion `left == right` failed\n  left: 3\n right: 4\n"
    "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";

const std::vector<NoCaptureCase> no_capture_cases = {
    // The report shares standard output with the test's output; the line ends after it.
    {"pretty",
     {},
     "\nrunning 1 test\ntest streams::every_stream ... " + every_stream_out +
         "FAILED\n\nfailures:\n\nfailures:\n    streams::every_stream\n\ntest "
         "result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 6 filtered "
         "out; finished in <T>s\n\n",
     "fprintf stderr\n" + every_stream_err + every_stream_report},
    // Descriptor 1 points at standard error, so both streams' bytes meet there in call order.
    {"json",
     {"--format", "json"},
     "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
     "{ \"type\": \"test\", \"event\": \"started\", \"name\": "
     "\"streams::every_stream\" }\n"
     "{ \"type\": \"test\", \"name\": \"streams::every_stream\", \"event\": "
     "\"failed\" }\n"
     "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, "
     "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 6, \"exec_time\": <T> }\n",
     "std::cout 42\nprintf 42\nputs\nfputs stdout\nfprintf stderr\nfwrite\n!\n"
     "std::wcout \xC3\xA9 \xE2\x82\xAC \xEF\xBF\xBD\n" +
         every_stream_err + every_stream_report},
};

VESK_TEST_EACH(no_capture_every_stream_reaches_the_descriptors_at_once_in_order,
               labelled(no_capture_cases), no_capture_case) {
  std::vector<std::string> args = {
      "-Zunstable-options",   "--no-capture", "--test-threads", "1", "--exact",
      "streams::every_stream"};
  args.insert(args.end(), no_capture_case.args.begin(), no_capture_case.args.end());
  const ProcessResult result = run_runner(streams_program(), args, unstable_environment());
  vesk::expect_eq(result.exit_status, 101, result.describe_end());
  vesk::expect_eq(normalise(result.out), resolve_locations(no_capture_case.out, streams_source));
  vesk::expect_eq(normalise(result.err), resolve_locations(no_capture_case.err, streams_source));
}

const std::string changes_source = "tests/fixtures/fixture_stream_changes.cpp";

struct ChangeCase {
  const char* label;
  std::vector<std::string> args;  ///< Who runs, after the options every row shares.
  int exit_status;
  std::map<std::string, std::string> shown;  ///< Failed tests' output before their report.
  const char* program = "fixture_stream_changes";
};

const std::vector<ChangeCase> change_cases = {
    {"freopen_stdout", {"replace::freopen_stdout"}, 0, {}},
    {"freopen_stdout_no_capture", {"--no-capture", "replace::freopen_stdout"}, 0, {}},
    {"freopen_stderr", {"replace::freopen_stderr"}, 0, {}},
    {"freopen_stderr_no_capture", {"--no-capture", "replace::freopen_stderr"}, 0, {}},
    {"fclose_stdout", {"replace::fclose_stdout", "replace::later_test_prints"}, 0, {}},
    {"sync_with_stdio",
     {"unsynced::cout_after_sync_off", "unsynced::later_test"},
     101,
     {{"unsynced::cout_after_sync_off",
       "std::cout after sync_with_stdio(false)\nprintf after it\nstd::cerr after it\n"},
      {"unsynced::later_test", "std::cout in a later test\n"}}},
    {"sync_with_stdio_static_libstdcxx",
     {"unsynced::cout_after_sync_off", "unsynced::later_test"},
     101,
     {{"unsynced::cout_after_sync_off",
       "std::cout after sync_with_stdio(false)\nprintf after it\nstd::cerr after it\n"},
      {"unsynced::later_test", "std::cout in a later test\n"}},
     "fixture_stream_changes_static"},
    {"buffering",
     {"buffering::buffered_writes", "buffering::next_test"},
     101,
     {{"buffering::buffered_writes", "fully buffered\nset buffer\nline buffered, no line end"},
      {"buffering::next_test", "the next test\n"}}},
    {"conversion_handler_prints",
     {"conversions::handler_prints"},
     101,
     {{"conversions::handler_prints", "<inner>aWb\n"}}},
    {"conversion_handler_prints_after_a_thread",
     {"conversions::handler_prints_after_a_thread"},
     101,
     {{"conversions::handler_prints_after_a_thread", "<inner>aWb\n"}}},
    {"conversion_overrides_d_and_s",
     {"conversions::override_d_and_s"},
     101,
     {{"conversions::override_d_and_s", "<d> <s>\n"}}},
};

// A test that replaces, closes or rebuffers a standard stream, unties the C++ streams from C stdio
// or gives printf conversions of its own behaves as in a bare program; each test's output stays
// its own.
VESK_TEST_EACH(changed_stream_behaves_as_in_a_bare_program, labelled(change_cases), change_case) {
  std::vector<std::string> args = {"-Zunstable-options", "--test-threads", "1", "--exact"};
  args.insert(args.end(), change_case.args.begin(), change_case.args.end());
  ProcessOptions options;
  options.args = args;
  options.env = unstable_environment();
  options.timeout = std::chrono::seconds(30);
  const ProcessResult result = run_process(fixture_program(change_case.program), options);
  vesk::expect_eq(result.exit_status, change_case.exit_status, result.describe_end() + result.err);
  const std::string out = normalise(result.out);
  for (const auto& [name, shown] : change_case.shown) {
    const std::string section =
        "---- " + name + " stdout ----\n" + shown + "\nthread '" + name + "' (<TID>) panicked";
    vesk::expect_contains(out, section);
  }
}

// A checked printf (what _FORTIFY_SOURCE builds call) with %n in a writable format ends the
// process where the C library ends it, captured or not (a sanitizer's interceptor may skip the
// check; both runs then pass alike).
VESK_TEST(checked_printf_keeps_the_c_librarys_hardening_while_capturing) {
  const auto run = [](std::vector<std::string> more) {
    std::vector<std::string> args = {"-Zunstable-options", "--exact",
                                     "fortify::percent_n_in_writable_format"};
    args.insert(args.end(), more.begin(), more.end());
    return run_runner(fixture_program("fixture_stream_changes"), args,
                      runner_environment({{"VESK_BOOTSTRAP", "1"}, {"LIBC_FATAL_STDERR_", "1"}}));
  };
  const ProcessResult uncaptured = run({"--no-capture"});
  const ProcessResult captured = run({});
  const std::string ends = captured.describe_end() + " vs " + uncaptured.describe_end();
  vesk::expect_eq(captured.exit_status, uncaptured.exit_status, ends);
  vesk::expect_eq(captured.signal, uncaptured.signal, ends);
  const bool checked = uncaptured.err.find("%n in writable segment") != std::string::npos;
  vesk::expect_eq(captured.err.find("%n in writable segment") != std::string::npos, checked,
                  captured.err);
}

struct SlowReaderCase {
  const char* label;
  std::vector<std::string> args;
};

const std::vector<SlowReaderCase> slow_reader_cases = {
    {"listing", {"--list"}},
    {"json_run", {"-Zunstable-options", "--format", "json"}},
};

// Standard output inherited non-blocking, read only after a pause: every write that finds the
// pipe full waits for room, and the report is exactly what a blocking pipe gets.
VESK_TEST_EACH(slow_reader_loses_nothing_of_a_non_blocking_standard_output,
               labelled(slow_reader_cases), slow_case) {
  ProcessOptions options;
  options.args = slow_case.args;
  options.env = unstable_environment();
  const ProcessResult blocking = run_process(fixture_program("fixture_ten_thousand"), options);
  options.stdout_target = StdoutTarget::SlowNonBlockingPipe;
  const ProcessResult slow = run_process(fixture_program("fixture_ten_thousand"), options);
  vesk::expect_eq(slow.exit_status, 0, slow.describe_end() + "\n" + slow.err);
  vesk::expect_eq(slow.err, "");
  vesk::check_gt(blocking.out.size(), 65536U, "must overfill a pipe");
  // Results come in order of completion; what matters is that every line is there, whole.
  std::vector<std::string> expected = split_lines(normalise(blocking.out));
  std::vector<std::string> actual = split_lines(normalise(slow.out));
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  vesk::expect_eq(actual, expected);
}

// ---- Output no running test can take ----

#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitized = true;
#else
constexpr bool thread_sanitized = false;
#endif

struct StrayCase {
  const char* label;
  const char* test;      ///< The fixture's test that leaves the output behind.
  std::string source;    ///< Each stray line is "SOURCE N".
  bool in_order;         ///< N counts up by one from line to line (one writing thread).
  std::size_t at_least;  ///< Lines on standard error.
  bool on_c_library_thread = false;
};

const std::vector<StrayCase> stray_cases = {
    {"detached_thread", "detached::", "late", true, 1},
    {"forked_child", "forked::", "child", true, 3},
    {"timer_callback", "timer::", "timer", false, 1, true},
};

// A detached thread that prints after its test was reported, a forked child's stdio, a timer's
// callback on a thread the C library started: none of it is swallowed, and none of it lands in
// the JSON document, during the run or after it; it reaches standard error whole and in order.
VESK_TEST_EACH(stray_output_reaches_standard_error_and_never_the_document, labelled(stray_cases),
               stray_case) {
  if (thread_sanitized && stray_case.on_c_library_thread) {
    vesk::skip(
        "the thread sanitizer crashes on threads the C library starts (so does a bare program's "
        "timer callback)");
  }
  const ProcessResult result = run_runner(
      fixture_program("fixture_stray_output"),
      {"-Zunstable-options", "--format", "json", "--test-threads", "1", stray_case.test, "zzz::"},
      unstable_environment());
  vesk::expect_eq(result.exit_status, 0, result.describe_end() + "\n" + result.err);
  expect_every_line_is_json(result.out);
  vesk::expect_eq(split_lines(result.out).size(), 6U, result.out);
  const std::vector<std::string> lines = split_lines(result.err);
  vesk::expect_ge(lines.size(), stray_case.at_least, result.err);
  const std::regex line_pattern(stray_case.source + " ([0-9]+)");
  std::optional<int> previous;
  for (const std::string& line : lines) {
    std::smatch match;
    VESK_CHECK(std::regex_match(line, match, line_pattern), result.err);
    const int number = std::stoi(match[1]);
    if (stray_case.in_order && previous) {
      vesk::expect_eq(number, *previous + 1, result.err);
    }
    previous = number;
  }
}

}  // namespace
}  // namespace stream_capture
