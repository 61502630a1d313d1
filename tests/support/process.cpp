/*
 * Runs a program in a forked child, feeds its input, collects its output and records how it ended.
 * `run_process` prepares the argument image and the descriptors before the fork, leaving the child
 * little more than descriptor and signal setup before `execve`. The parent then closes its copies
 * of the child's ends and lets `Pump` serve the pipes in one poll loop until the outputs close or
 * the deadline passes. Reading comes before `waitpid`, because a child blocked on a full pipe
 * would never exit. In the descriptor structs, -1 means absent or closed.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "tests/support/child_setup.hpp"

extern char** environ;

namespace vesk::test_support {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe make_pipe() {
  int fds[2];
  // Close-on-exec is set as the pipe is created. Otherwise a program started by another thread
  // could inherit a write end and hold back the end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return {fds[0], fds[1]};
}

// Resetting to -1 makes a second call harmless and tells `Pump` that the stream is finished.
void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int open_or_throw(const char* path, int flags) {
  const int fd = open(path, flags | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
  return fd;
}

// Descriptors prepared in the parent; the child only dup2()s them, which is safe after fork().
struct ChildDescriptors {
  int stdin_fd = -1;
  int stdout_fd = -1;  // -1 with StdoutTarget::Closed
  int stderr_fd = -1;
};

// Parent-side ends that stay open while the child runs.
struct ParentEnds {
  int stdin_write = -1;
  int stdout_read = -1;
  int stderr_read = -1;
};

// For targets without a pipe to read, `stdout_read` stays -1, so `Pump` does not wait for standard
// output and `out` remains empty.
void prepare_stdout(StdoutTarget target, ChildDescriptors& child, ParentEnds& parent) {
  switch (target) {
    case StdoutTarget::Capture:
    case StdoutTarget::SharedWithStderr: {
      const Pipe pipe = make_pipe();
      child.stdout_fd = pipe.write_end;
      parent.stdout_read = pipe.read_end;
      break;
    }
    case StdoutTarget::SlowNonBlockingPipe: {
      const Pipe pipe = make_pipe();
      // A file status flag: it belongs to the open pipe, which the child shares.
      fcntl(pipe.write_end, F_SETFL, O_NONBLOCK);
      child.stdout_fd = pipe.write_end;
      parent.stdout_read = pipe.read_end;
      break;
    }
    case StdoutTarget::Closed:
      break;
    case StdoutTarget::DevFull:
      child.stdout_fd = open_or_throw("/dev/full", O_WRONLY);
      break;
    case StdoutTarget::DevNull:
      child.stdout_fd = open_or_throw("/dev/null", O_WRONLY);
      break;
    case StdoutTarget::BrokenPipe: {
      Pipe pipe = make_pipe();
      close_if_open(pipe.read_end);  // nobody will ever read
      child.stdout_fd = pipe.write_end;
      break;
    }
  }
}

void prepare_descriptors(const ProcessOptions& options, ChildDescriptors& child,
                         ParentEnds& parent) {
  // `close_stdin` takes precedence over `stdin_data`.
  if (options.close_stdin) {
    child.stdin_fd = -1;
  } else if (options.stdin_data) {
    const Pipe pipe = make_pipe();
    child.stdin_fd = pipe.read_end;
    parent.stdin_write = pipe.write_end;
    // A blocking write could stall the parent while the child waits for its own output to be read.
    // The flag affects the write end alone; the child's read end still blocks.
    fcntl(parent.stdin_write, F_SETFL, O_NONBLOCK);
  } else {
    child.stdin_fd = open_or_throw("/dev/null", O_RDONLY);
  }
  prepare_stdout(options.stdout_target, child, parent);
  if (options.stdout_target == StdoutTarget::SharedWithStderr) {
    // A second descriptor for the same pipe lets the parent close both fields independently. Plain
    // `dup` would lose close-on-exec.
    child.stderr_fd = fcntl(child.stdout_fd, F_DUPFD_CLOEXEC, 0);
    if (child.stderr_fd < 0) throw std::runtime_error("cannot duplicate the output pipe");
    return;
  }
  const Pipe err = make_pipe();
  child.stderr_fd = err.write_end;
  parent.stderr_read = err.read_end;
}

// Another thread may have held a lock at the fork, so this code must not allocate or use stdio.
// `_exit` also avoids running the parent's exit handlers and flushing its copied buffers.
[[noreturn]] void exec_child(const ChildDescriptors& fds, const ExecImage& image,
                             const std::string& working_directory) {
  // `dup2` clears close-on-exec on the new descriptor, so descriptors 0 to 2 survive `execve`
  // while the prepared originals are closed.
  if (fds.stdin_fd >= 0) dup2(fds.stdin_fd, 0);
  if (fds.stdout_fd >= 0) dup2(fds.stdout_fd, 1);
  dup2(fds.stderr_fd, 2);
  // Without these closes the child would inherit the parent's own descriptors 0 and 1.
  if (fds.stdin_fd < 0) close(0);
  if (fds.stdout_fd < 0) close(1);
  reset_child_signals();
  if (!working_directory.empty() && chdir(working_directory.c_str()) != 0) _exit(126);
  // `execve` returns only on failure. Descriptor 2 is already the capture pipe, so the message
  // ends up in the collected output, with exit status 127.
  execve(image.program(), image.argv(), image.envp());
  constexpr std::string_view message = "test_support: execve failed\n";
  [[maybe_unused]] const auto written = write(2, message.data(), message.size());
  _exit(127);
}

// Moves data between the parent's pipe ends until both output pipes reach end of file.
class Pump {
 public:
  Pump(ParentEnds& ends, std::string_view input, ProcessResult& result,
       Clock::time_point stdout_from)
      : ends_(ends), input_(input), result_(result), stdout_from_(stdout_from) {
    // With nothing to send, closing at once gives the child an immediate end of file on its input.
    if (input_.empty()) close_if_open(ends_.stdin_write);
  }

  // Returns false when the deadline passed before the outputs were closed.
  bool run(Clock::time_point deadline) {
    // The loop waits for the pipes, not for the child: a descendant that keeps a write end open
    // keeps it running until the deadline.
    while (ends_.stdout_read >= 0 || ends_.stderr_read >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      if (!poll_once(static_cast<int>(left.count()))) return false;
    }
    close_if_open(ends_.stdin_write);
    return true;
  }

 private:
  bool poll_once(int timeout_ms) {
    const auto now = Clock::now();
    const bool stdout_waits = now < stdout_from_;
    if (stdout_waits) {
      // The cast rounds down, so one millisecond is added: with 0.4 ms left, the poll waits 1 ms
      // instead of spinning with a timeout of 0.
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(stdout_from_ - now).count() + 1;
      timeout_ms = std::min(timeout_ms, static_cast<int>(wait));
    }
    // A negative descriptor is left out of the poll.
    pollfd fds[3] = {{stdout_waits ? -1 : ends_.stdout_read, POLLIN, 0},
                     {ends_.stderr_read, POLLIN, 0},
                     {ends_.stdin_write, POLLOUT, 0}};
    const int ready = poll(fds, 3, timeout_ms);
    // An interrupted poll counts as progress, and `run` works out the remaining time again.
    if (ready < 0) return errno == EINTR;
    // A timeout during the slow-reader delay may just mean that reading can now start, so `run`
    // checks the real deadline.
    if (ready == 0) return stdout_waits;
    // Any event leads to a read, because a closed writer may report a hangup without `POLLIN`; the
    // read then returns 0 and closes the end.
    if (fds[0].revents != 0) drain(ends_.stdout_read, result_.out);
    if (fds[1].revents != 0) drain(ends_.stderr_read, result_.err);
    if (fds[2].revents != 0) feed();
    return true;
  }

  // Reads once per poll, so a blocking descriptor does not stall here. `fd` refers to the field in
  // `ParentEnds`, and closing it is what lets `run` finish.
  static void drain(int& fd, std::string& into) {
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close_if_open(fd);
    }
  }

  void feed() {
    const ssize_t put = write(ends_.stdin_write, input_.data(), input_.size());
    // A partial write keeps the rest for the next poll: if 65536 of 100000 bytes are taken, 34464
    // remain.
    if (put > 0) input_.remove_prefix(static_cast<std::size_t>(put));
    if ((put < 0 && errno != EAGAIN && errno != EINTR) || input_.empty()) {
      close_if_open(ends_.stdin_write);
    }
  }

  ParentEnds& ends_;
  // A view of the caller's data, which must outlive the pump.
  std::string_view input_;
  ProcessResult& result_;
  Clock::time_point stdout_from_;
};

void record_wait_status(int status, ProcessResult& result) {
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

// A child killed at the deadline reads as "signal 9 (Killed) after timing out".
std::string ProcessResult::describe_end() const {
  std::string text;
  if (exit_status) text = "exit status " + std::to_string(*exit_status);
  if (signal) text = "signal " + std::to_string(*signal) + " (" + strsignal(*signal) + ")";
  if (timed_out) text += " after timing out";
  return text.empty() ? "unknown end" : text;
}

std::vector<std::string> merged_environment(
    const std::map<std::string, std::optional<std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    // Overridden names are left out here and added below if they have a value, so an override
    // never duplicates an inherited entry.
    if (!overrides.contains(name)) entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

ProcessResult run_process(const std::string& program, const ProcessOptions& options) {
  const ExecImage image(program, options.args, merged_environment(options.env));
  ChildDescriptors child;
  ParentEnds parent;
  prepare_descriptors(options, child, parent);

  const pid_t pid = fork();
  if (pid == 0) exec_child(child, image, options.working_directory);
  // While the parent holds a write end, the matching read end never reaches end of file. Closing
  // comes before the fork check so that a failed fork releases these too.
  for (int* fd : {&child.stdin_fd, &child.stdout_fd, &child.stderr_fd}) close_if_open(*fd);
  if (pid < 0) throw std::runtime_error("fork failed");

  ProcessResult result;
  const std::string_view input = options.stdin_data ? *options.stdin_data : std::string_view();
  const bool slow = options.stdout_target == StdoutTarget::SlowNonBlockingPipe;
  // Without the slow target the start time is already reached, so standard output is read from the
  // first poll.
  Pump pump(parent, input, result, slow ? Clock::now() + options.slow_reader_delay : Clock::now());
  if (!pump.run(Clock::now() + options.timeout)) {
    result.timed_out = true;
    kill(pid, SIGKILL);
  }
  for (int* fd : {&parent.stdin_write, &parent.stdout_read, &parent.stderr_read}) {
    close_if_open(*fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  record_wait_status(status, result);
  return result;
}

}  // namespace vesk::test_support
