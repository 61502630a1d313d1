// The process and terminal runners the end-to-end tests rely on, checked against /bin/sh, so that
// a fault in them cannot make an executable under test look right or wrong.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/support/e2e.hpp"
#include "tests/support/terminal.hpp"

namespace vesk::test_support {
namespace {

ProcessResult shell(const std::string& script, ProcessOptions options = {}) {
  options.args = {"-c", script};
  return run_process("/bin/sh", options);
}

TEST(ProcessRunner, SeparatesStreamsAndReportsExitStatus) {
  const ProcessResult result = shell("printf out; printf err >&2; exit 7");
  EXPECT_EQ(result.out, "out");
  EXPECT_EQ(result.err, "err");
  EXPECT_EQ(result.exit_status, 7);
  EXPECT_EQ(result.signal, std::nullopt);
}

TEST(ProcessRunner, ReportsTheTerminatingSignal) {
  const ProcessResult result = shell("kill -TERM $$");
  EXPECT_EQ(result.exit_status, std::nullopt);
  EXPECT_EQ(result.signal, SIGTERM);
}

TEST(ProcessRunner, AppliesEnvironmentOverridesAndFeedsStandardInput) {
  setenv("VESK_SUPPORT_PROBE", "inherited", 1);
  ProcessOptions options;
  options.env = {{"VESK_SUPPORT_PROBE", std::nullopt}, {"VESK_SUPPORT_SET", "set value"}};
  options.stdin_data = std::string(200'000, 'x');  // more than a pipe holds
  const ProcessResult result =
      shell("echo \"${VESK_SUPPORT_PROBE-unset} $VESK_SUPPORT_SET\"; wc -c", options);
  unsetenv("VESK_SUPPORT_PROBE");
  EXPECT_EQ(result.out, "unset set value\n200000\n");
}

TEST(ProcessRunner, GivesTheChildTheRequestedStandardOutput) {
  ProcessOptions options;
  options.stdout_target = StdoutTarget::Closed;
  EXPECT_EQ(shell("[ -e /proc/self/fd/1 ] && echo open >&2 || echo closed >&2", options).err,
            "closed\n");
  options.stdout_target = StdoutTarget::DevFull;
  EXPECT_NE(shell("echo x", options).exit_status, 0);
  options.stdout_target = StdoutTarget::DevNull;
  EXPECT_EQ(shell("echo x", options).exit_status, 0);
}

// The child must start with SIGPIPE at its default, or a program that forgot to ignore it would
// pass the broken-pipe tests.
TEST(ProcessRunner, BrokenPipeKillsAProgramThatDoesNotIgnoreSigpipe) {
  signal(SIGPIPE, SIG_IGN);
  ProcessOptions options;
  options.stdout_target = StdoutTarget::BrokenPipe;
  const ProcessResult result = shell("exec /bin/echo x", options);
  signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(result.signal, SIGPIPE) << result.describe_end();
}

TEST(ProcessRunner, KillsAChildThatOutlivesItsTimeout) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(200);
  const ProcessResult result = shell("sleep 30", options);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
}

TEST(TerminalRunner, RunsOnATerminalWithCrLfLineEnds) {
  TerminalOptions options;
  options.args = {"-c", "[ -t 1 ] && echo tty || echo not-a-tty; echo \"$TERM\""};
  options.env = {{"TERM", "xterm-256color"}};
  const ProcessResult result = run_on_terminal("/bin/sh", options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "tty\r\nxterm-256color\r\n");
}

TEST(Normalisers, ReplaceOnlyTheVariableParts) {
  EXPECT_EQ(normalise("finished in 12.34s\nthread 'a::b' (4242) panicked at x:1:2:\n"
                      "ok <0.125s>\n{ \"exec_time\": 0.0015 } { \"exec_time\": 2 }\n"),
            "finished in <T>s\nthread 'a::b' (<TID>) panicked at x:1:2:\n"
            "ok <N.NNNs>\n{ \"exec_time\": <T> } { \"exec_time\": <T> }\n");
  EXPECT_EQ(normalise("finished in 1.5s thread 'x' (no) <1.25s>"),
            "finished in 1.5s thread 'x' (no) <1.25s>");
  EXPECT_EQ(normalise_junit_times("<testcase time=\"0.001\"/><testsuite time=\"3\">"),
            "<testcase time=\"<T>\"/><testsuite time=\"<T>\">");
  EXPECT_EQ(split_lines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(replace_all("aXbXX", "X", "<>"), "a<>b<><>");
}

}  // namespace
}  // namespace vesk::test_support
