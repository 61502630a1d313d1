// Output of every standard stream, from a test's thread and the threads it creates, lands in the
// test's own capture in call order, in every format; machine-readable reports stay valid whatever
// a test writes past the streams or leaves behind; a slow reader of a non-blocking standard output
// loses nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/e2e.hpp"
#include "tests/support/validators.hpp"

namespace vesk::test_support {
namespace {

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

void PrintTo(const FormatCase& format_case, std::ostream* out) {
  *out << format_case.label;
}

class EveryStream : public testing::TestWithParam<FormatCase> {};

// One thread keeps the order fixed. The test that spawns threads of every kind, and the one that
// runs after a test that broke every stream's state, show their output whole.
TEST_P(EveryStream, IsCapturedInCallOrderInEveryFormat) {
  const FormatCase& format_case = GetParam();
  const ProcessResult result = run_runner(streams_program(),
                                          {"-Zunstable-options", "--test-threads", "1", "--skip",
                                           "many_threads", "--format", format_case.format},
                                          unstable_environment());
  EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  EXPECT_EQ(result.err, format_case.expected_err);
  EXPECT_GOLDEN(normalise(result.out), e2e_golden(format_case.expected_file).at(streams_source));
  if (std::string_view(format_case.format) == "json") expect_every_line_is_json(result.out);
  if (std::string_view(format_case.format) == "junit") expect_valid_junit(result.out);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EveryStream,
    testing::Values(FormatCase{"pretty", "pretty", "streams_pretty.txt", ""},
                    FormatCase{"terse", "terse", "streams_terse.txt", ""},
                    FormatCase{"json", "json", "streams_json.txt", stray_bytes},
                    FormatCase{"junit", "junit", "streams_junit.txt", stray_bytes}),
    CaseLabel());

// Each failed test's captured output, by name, from a JSON report (the backtrace note, which goes
// with whichever failure comes first, left out).
std::map<std::string, std::string> outputs_by_test(const std::string& report) {
  ProcessOptions jq;
  jq.args = {"-r", "select(.event == \"failed\" and .type == \"test\") | .name, (.stdout | @json)"};
  jq.stdin_data = report;
  const ProcessResult extracted = run_process("/usr/bin/jq", jq);
  EXPECT_EQ(extracted.exit_status, 0) << extracted.err;
  const std::vector<std::string> lines = split_lines(extracted.out);
  std::map<std::string, std::string> outputs;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    outputs[lines[i]] = replace_all(
        normalise(lines[i + 1]),
        "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\\n", "");
  }
  return outputs;
}

TEST(EveryStreamOnManyThreads, KeepsEachTestsOutputApartAndWhole) {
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
  EXPECT_EQ(multi.exit_status, 101) << multi.describe_end();
  std::map<std::string, std::string> expected = outputs_by_test(single.out);
  std::map<std::string, std::string> actual = outputs_by_test(multi.out);
  ASSERT_EQ(actual.size(), 4u) << multi.out;

  // Eight threads of one test printed 50 lines each, alternating printf and std::cout: any
  // interleaving of threads, but each thread's lines whole and in order.
  const std::string many = actual["streams::many_threads"];
  static const std::regex line_pattern(R"(thread ([0-7]) line ([0-9]+)\\n)");
  std::vector<int> next_line(8, 0);
  for (std::sregex_iterator it(many.begin(), many.end(), line_pattern), end; it != end; ++it) {
    const int thread = std::stoi((*it)[1]);
    EXPECT_EQ(std::stoi((*it)[2]), next_line[static_cast<std::size_t>(thread)]++);
  }
  EXPECT_EQ(next_line, std::vector<int>(8, 50));
  EXPECT_EQ(std::regex_replace(many, line_pattern, ""),
            "\"\\nthread 'streams::many_threads' (<TID>) panicked at "
            "tests/fixtures/fixture_streams.cpp:0:0:\\ndone\\n\"");
  expected.erase("streams::many_threads");
  actual.erase("streams::many_threads");
  EXPECT_EQ(actual, expected);
}

struct NoCaptureCase {
  const char* label;
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

void PrintTo(const NoCaptureCase& no_capture_case, std::ostream* out) {
  *out << no_capture_case.label;
}

class NoCapture : public testing::TestWithParam<NoCaptureCase> {};

TEST_P(NoCapture, EveryStreamReachesTheDescriptorsAtOnceInOrder) {
  const NoCaptureCase& no_capture_case = GetParam();
  std::vector<std::string> args = {
      "-Zunstable-options",   "--no-capture", "--test-threads", "1", "--exact",
      "streams::every_stream"};
  args.insert(args.end(), no_capture_case.args.begin(), no_capture_case.args.end());
  const ProcessResult result = run_runner(streams_program(), args, unstable_environment());
  EXPECT_EQ(result.exit_status, 101) << result.describe_end();
  EXPECT_EQ(normalise(result.out), resolve_locations(no_capture_case.out, streams_source));
  EXPECT_EQ(normalise(result.err), resolve_locations(no_capture_case.err, streams_source));
}

const std::string every_stream_out =
    "std::cout 42\nprintf 42\nputs\nfputs stdout\nfwrite\n!\nstd::wcout \xC3\xA9 \xE2\x82\xAC "
    "\xEF\xBF\xBD\n";
const std::string every_stream_err = "std::wcerr 7\nstd::wclog\nstd::clog\nstd::cerr\n";
const std::string every_stream_report =
    "\nthread 'streams::every_stream' (<TID>) panicked at <AT:(3, 4)>:\n"
    "assertion `left == right` failed\n  left: 3\n right: 4\n"
    "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n";

INSTANTIATE_TEST_SUITE_P(
    Formats, NoCapture,
    testing::Values(
        // The report shares standard output with the test's output; the line ends after it.
        NoCaptureCase{"pretty",
                      {},
                      "\nrunning 1 test\ntest streams::every_stream ... " + every_stream_out +
                          "FAILED\n\nfailures:\n\nfailures:\n    streams::every_stream\n\ntest "
                          "result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 6 filtered "
                          "out; finished in <T>s\n\n",
                      "fprintf stderr\n" + every_stream_err + every_stream_report},
        // Descriptor 1 points at standard error, so both streams' bytes meet there in call order.
        NoCaptureCase{
            "json",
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
                every_stream_err + every_stream_report}),
    CaseLabel());

const std::string changes_source = "tests/fixtures/fixture_stream_changes.cpp";

struct ChangeCase {
  const char* label;
  std::vector<std::string> args;  ///< Who runs, after the options every row shares.
  int exit_status;
  std::map<std::string, std::string> shown;  ///< Failed tests' output before their report.
  const char* program = "fixture_stream_changes";
};

void PrintTo(const ChangeCase& change_case, std::ostream* out) {
  *out << change_case.label;
}

class ChangedStream : public testing::TestWithParam<ChangeCase> {};

// A test that replaces, closes or rebuffers a standard stream, unties the C++ streams from C stdio
// or gives printf conversions of its own behaves as in a bare program; each test's output stays
// its own.
TEST_P(ChangedStream, BehavesAsInABareProgram) {
  const ChangeCase& change_case = GetParam();
  std::vector<std::string> args = {"-Zunstable-options", "--test-threads", "1", "--exact"};
  args.insert(args.end(), change_case.args.begin(), change_case.args.end());
  ProcessOptions options;
  options.args = args;
  options.env = unstable_environment();
  options.timeout = std::chrono::seconds(30);
  const ProcessResult result = run_process(fixture_program(change_case.program), options);
  EXPECT_EQ(result.exit_status, change_case.exit_status) << result.describe_end() << result.err;
  const std::string out = normalise(result.out);
  for (const auto& [name, shown] : change_case.shown) {
    const std::string section =
        "---- " + name + " stdout ----\n" + shown + "\nthread '" + name + "' (<TID>) panicked";
    EXPECT_NE(out.find(section), std::string::npos) << "missing:\n" << section << "\nin:\n" << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedStream,
    testing::Values(
        ChangeCase{"freopen_stdout", {"replace::freopen_stdout"}, 0, {}},
        ChangeCase{"freopen_stdout_no_capture", {"--no-capture", "replace::freopen_stdout"}, 0, {}},
        ChangeCase{"freopen_stderr", {"replace::freopen_stderr"}, 0, {}},
        ChangeCase{"freopen_stderr_no_capture", {"--no-capture", "replace::freopen_stderr"}, 0, {}},
        ChangeCase{
            "fclose_stdout", {"replace::fclose_stdout", "replace::later_test_prints"}, 0, {}},
        ChangeCase{
            "sync_with_stdio",
            {"unsynced::cout_after_sync_off", "unsynced::later_test"},
            101,
            {{"unsynced::cout_after_sync_off",
              "std::cout after sync_with_stdio(false)\nprintf after it\nstd::cerr after it\n"},
             {"unsynced::later_test", "std::cout in a later test\n"}}},
        ChangeCase{
            "sync_with_stdio_static_libstdcxx",
            {"unsynced::cout_after_sync_off", "unsynced::later_test"},
            101,
            {{"unsynced::cout_after_sync_off",
              "std::cout after sync_with_stdio(false)\nprintf after it\nstd::cerr after it\n"},
             {"unsynced::later_test", "std::cout in a later test\n"}},
            "fixture_stream_changes_static"},
        ChangeCase{"buffering",
                   {"buffering::buffered_writes", "buffering::next_test"},
                   101,
                   {{"buffering::buffered_writes",
                     "fully buffered\nset buffer\nline buffered, no line end"},
                    {"buffering::next_test", "the next test\n"}}},
        ChangeCase{"conversion_handler_prints",
                   {"conversions::handler_prints"},
                   101,
                   {{"conversions::handler_prints", "<inner>aWb\n"}}},
        ChangeCase{"conversion_handler_prints_after_a_thread",
                   {"conversions::handler_prints_after_a_thread"},
                   101,
                   {{"conversions::handler_prints_after_a_thread", "<inner>aWb\n"}}},
        ChangeCase{"conversion_overrides_d_and_s",
                   {"conversions::override_d_and_s"},
                   101,
                   {{"conversions::override_d_and_s", "<d> <s>\n"}}}),
    CaseLabel());

// A checked printf (what _FORTIFY_SOURCE builds call) with %n in a writable format ends the
// process where the C library ends it, captured or not (a sanitizer's interceptor may skip the
// check; both runs then pass alike).
TEST(CheckedPrintf, KeepsTheCLibrarysHardeningWhileCapturing) {
  const auto run = [](std::vector<std::string> more) {
    std::vector<std::string> args = {"-Zunstable-options", "--exact",
                                     "fortify::percent_n_in_writable_format"};
    args.insert(args.end(), more.begin(), more.end());
    return run_runner(fixture_program("fixture_stream_changes"), args,
                      runner_environment({{"VESK_BOOTSTRAP", "1"}, {"LIBC_FATAL_STDERR_", "1"}}));
  };
  const ProcessResult uncaptured = run({"--no-capture"});
  const ProcessResult captured = run({});
  EXPECT_EQ(captured.exit_status, uncaptured.exit_status) << captured.describe_end();
  EXPECT_EQ(captured.signal, uncaptured.signal) << captured.describe_end();
  const bool checked = uncaptured.err.find("%n in writable segment") != std::string::npos;
  EXPECT_EQ(captured.err.find("%n in writable segment") != std::string::npos, checked)
      << captured.err;
}

struct SlowReaderCase {
  const char* label;
  std::vector<std::string> args;
};

void PrintTo(const SlowReaderCase& slow_case, std::ostream* out) {
  *out << slow_case.label;
}

class SlowReader : public testing::TestWithParam<SlowReaderCase> {};

// Standard output inherited non-blocking, read only after a pause: every write that finds the
// pipe full waits for room, and the report is exactly what a blocking pipe gets.
TEST_P(SlowReader, LosesNothingOfANonBlockingStandardOutput) {
  const SlowReaderCase& slow_case = GetParam();
  ProcessOptions options;
  options.args = slow_case.args;
  options.env = unstable_environment();
  const ProcessResult blocking = run_process(fixture_program("fixture_ten_thousand"), options);
  options.stdout_target = StdoutTarget::SlowNonBlockingPipe;
  const ProcessResult slow = run_process(fixture_program("fixture_ten_thousand"), options);
  EXPECT_EQ(slow.exit_status, 0) << slow.describe_end() << "\n" << slow.err;
  EXPECT_EQ(slow.err, "");
  ASSERT_GT(blocking.out.size(), 65536u) << "must overfill a pipe";
  // Results come in order of completion; what matters is that every line is there, whole.
  std::vector<std::string> expected = split_lines(normalise(blocking.out));
  std::vector<std::string> actual = split_lines(normalise(slow.out));
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, SlowReader,
    testing::Values(SlowReaderCase{"listing", {"--list"}},
                    SlowReaderCase{"json_run", {"-Zunstable-options", "--format", "json"}}),
    CaseLabel());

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

void PrintTo(const StrayCase& stray_case, std::ostream* out) {
  *out << stray_case.label;
}

class StrayOutput : public testing::TestWithParam<StrayCase> {};

// A detached thread that prints after its test was reported, a forked child's stdio, a timer's
// callback on a thread the C library started: none of it is swallowed, and none of it lands in
// the JSON document, during the run or after it; it reaches standard error whole and in order.
TEST_P(StrayOutput, ReachesStandardErrorAndNeverTheDocument) {
  const StrayCase& stray_case = GetParam();
  if (thread_sanitized && stray_case.on_c_library_thread) {
    GTEST_SKIP() << "the thread sanitizer crashes on threads the C library starts (so does a bare "
                    "program's timer callback)";
  }
  const ProcessResult result = run_runner(
      fixture_program("fixture_stray_output"),
      {"-Zunstable-options", "--format", "json", "--test-threads", "1", stray_case.test, "zzz::"},
      unstable_environment());
  EXPECT_EQ(result.exit_status, 0) << result.describe_end() << "\n" << result.err;
  expect_every_line_is_json(result.out);
  EXPECT_EQ(split_lines(result.out).size(), 6u) << result.out;
  const std::vector<std::string> lines = split_lines(result.err);
  EXPECT_GE(lines.size(), stray_case.at_least) << result.err;
  const std::regex line_pattern(stray_case.source + " ([0-9]+)");
  std::optional<int> previous;
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, line_pattern)) << result.err;
    const int number = std::stoi(match[1]);
    if (stray_case.in_order && previous) {
      EXPECT_EQ(number, *previous + 1) << result.err;
    }
    previous = number;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, StrayOutput,
    testing::Values(StrayCase{"detached_thread", "detached::", "late", true, 1},
                    StrayCase{"forked_child", "forked::", "child", true, 3},
                    StrayCase{"timer_callback", "timer::", "timer", false, 1, true}),
    CaseLabel());

}  // namespace
}  // namespace vesk::test_support
