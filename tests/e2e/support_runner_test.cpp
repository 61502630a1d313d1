// The process and terminal runners the end-to-end tests rely on, checked against /bin/sh, so that
// a fault in them cannot make an executable under test look right or wrong.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/terminal.hpp"

namespace support_runner {
namespace {

using namespace vesk;
using namespace vesk::test_support;

ProcessResult shell(const std::string& script, ProcessOptions options = {}) {
  options.args = {"-c", script};
  return run_process("/bin/sh", options);
}

}  // namespace

namespace process_runner {

VESK_TEST(separates_streams_and_reports_exit_status) {
  const ProcessResult result = shell("printf out; printf err >&2; exit 7");
  vesk::expect_eq(result.out, "out");
  vesk::expect_eq(result.err, "err");
  vesk::expect_eq(result.exit_status, 7, result.describe_end());
  VESK_EXPECT(!result.signal.has_value(), result.describe_end());
}

VESK_TEST(reports_the_terminating_signal) {
  const ProcessResult result = shell("kill -TERM $$");
  VESK_EXPECT(!result.exit_status.has_value(), result.describe_end());
  vesk::expect_eq(result.signal, SIGTERM, result.describe_end());
}

// Changes the process's environment, which every other test's child inherits.
VESK_TEST(applies_environment_overrides_and_feeds_standard_input, vesk::isolated()) {
  setenv("VESK_SUPPORT_PROBE", "inherited", 1);
  ProcessOptions options;
  options.env = {{"VESK_SUPPORT_PROBE", std::nullopt}, {"VESK_SUPPORT_SET", "set value"}};
  options.stdin_data = std::string(200'000, 'x');  // more than a pipe holds
  const ProcessResult result =
      shell("echo \"${VESK_SUPPORT_PROBE-unset} $VESK_SUPPORT_SET\"; wc -c", options);
  unsetenv("VESK_SUPPORT_PROBE");
  vesk::expect_eq(result.out, "unset set value\n200000\n");
}

VESK_TEST(gives_the_child_the_requested_standard_output) {
  ProcessOptions options;
  options.stdout_target = StdoutTarget::Closed;
  vesk::expect_eq(shell("[ -e /proc/self/fd/1 ] && echo open >&2 || echo closed >&2", options).err,
                  "closed\n");
  options.stdout_target = StdoutTarget::DevFull;
  const ProcessResult full = shell("echo x", options);
  vesk::expect_ne(full.exit_status, 0, full.describe_end());
  options.stdout_target = StdoutTarget::DevNull;
  const ProcessResult null = shell("echo x", options);
  vesk::expect_eq(null.exit_status, 0, null.describe_end());
}

// The child must start with SIGPIPE at its default, or a program that forgot to ignore it would
// pass the broken-pipe tests. The disposition is the process's, so the test has one of its own,
// and it puts back the runner's own disposition afterwards.
VESK_TEST(broken_pipe_kills_a_program_that_does_not_ignore_sigpipe, vesk::isolated()) {
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  struct sigaction before {};
  sigaction(SIGPIPE, &ignored, &before);
  ProcessOptions options;
  options.stdout_target = StdoutTarget::BrokenPipe;
  const ProcessResult result = shell("exec /bin/echo x", options);
  sigaction(SIGPIPE, &before, nullptr);
  vesk::expect_eq(result.signal, SIGPIPE, result.describe_end());
}

VESK_TEST(kills_a_child_that_outlives_its_timeout) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(200);
  const ProcessResult result = shell("sleep 30", options);
  VESK_EXPECT(result.timed_out, result.describe_end());
  vesk::expect_eq(result.signal, SIGKILL, result.describe_end());
}

}  // namespace process_runner

VESK_TEST(terminal_runner_runs_on_a_terminal_with_cr_lf_line_ends) {
  TerminalOptions options;
  options.args = {"-c", "[ -t 1 ] && echo tty || echo not-a-tty; echo \"$TERM\""};
  options.env = {{"TERM", "xterm-256color"}};
  const ProcessResult result = run_on_terminal("/bin/sh", options);
  vesk::expect_eq(result.exit_status, 0, result.describe_end());
  vesk::expect_eq(result.out, "tty\r\nxterm-256color\r\n");
}

VESK_TEST(normalisers_replace_only_the_variable_parts) {
  vesk::expect_eq(normalise("finished in 12.34s\nthread 'a::b' (4242) panicked at x:1:2:\n"
                            "ok <0.125s>\n{ \"exec_time\": 0.0015 } { \"exec_time\": 2 }\n"),
                  "finished in <T>s\nthread 'a::b' (<TID>) panicked at x:1:2:\n"
                  "ok <N.NNNs>\n{ \"exec_time\": <T> } { \"exec_time\": <T> }\n");
  vesk::expect_eq(normalise("finished in 1.5s thread 'x' (no) <1.25s>"),
                  "finished in 1.5s thread 'x' (no) <1.25s>");
  vesk::expect_eq(normalise_junit_times("<testcase time=\"0.001\"/><testsuite time=\"3\">"),
                  "<testcase time=\"<T>\"/><testsuite time=\"<T>\">");
  vesk::expect_eq(split_lines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  vesk::expect_eq(replace_all("aXbXX", "X", "<>"), "a<>b<><>");
}

}  // namespace support_runner
