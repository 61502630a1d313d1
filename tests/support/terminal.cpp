#include "tests/support/terminal.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/child_setup.hpp"

namespace vesk::test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the master side until the last holder of the slave side is gone (EIO) or time runs out.
bool read_until_hangup(int master, std::string& into, Clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{master, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return true;
    }
  }
}

}  // namespace

ProcessResult run_on_terminal(const std::string& program, const TerminalOptions& options) {
  const ExecImage image(program, options.args, merged_environment(options.env));
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 120;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    reset_child_signals();
    execve(image.program(), image.argv(), image.envp());
    _exit(127);
  }

  ProcessResult result;
  if (!read_until_hangup(master, result.out, Clock::now() + options.timeout)) {
    result.timed_out = true;
    kill(pid, SIGKILL);
  }
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace vesk::test_support
