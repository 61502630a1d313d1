#include "tests/support/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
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

// Both sides of a new pseudo-terminal. Opened close-on-exec, as forkpty's are not: a program
// another thread starts meanwhile would otherwise hold the terminal open, and the reader would
// wait for that program to end before it saw the hangup.
struct Terminal {
  int master = -1;
  int slave = -1;
};

Terminal open_terminal() {
  Terminal terminal;
  terminal.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (terminal.master < 0 || grantpt(terminal.master) != 0 || unlockpt(terminal.master) != 0 ||
      ptsname_r(terminal.master, name, sizeof name) != 0) {
    if (terminal.master >= 0) close(terminal.master);
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  terminal.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal.slave < 0) {
    close(terminal.master);
    throw std::runtime_error("cannot open the pseudo-terminal's slave side");
  }
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 120;
  ioctl(terminal.slave, TIOCSWINSZ, &size);
  return terminal;
}

// In the child: a session of its own with the terminal as its controlling terminal and as
// descriptors 0-2 (dup2 leaves them open across exec), as forkpty sets it up.
[[noreturn]] void exec_on_terminal(int slave, const ExecImage& image) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
  reset_child_signals();
  execve(image.program(), image.argv(), image.envp());
  _exit(127);
}

}  // namespace

ProcessResult run_on_terminal(const std::string& program, const TerminalOptions& options) {
  const ExecImage image(program, options.args, merged_environment(options.env));
  const Terminal terminal = open_terminal();
  const pid_t pid = fork();
  if (pid == 0) exec_on_terminal(terminal.slave, image);
  close(terminal.slave);
  const int master = terminal.master;
  if (pid < 0) {
    close(master);
    throw std::runtime_error("fork failed");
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
