#include "runtime/process/child_protocol.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "runtime/process/high_descriptor.hpp"
#include "vesk/process.hpp"

extern char** environ;  // NOLINT: the C library's.

namespace vesk::runtime {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view request_variable = "VESK_TEST_CHILD";
// The descriptor the child finds its result channel at, until it maps the channel: high, since
// the test program's static constructors run before, and a stray write of theirs must miss it.
int child_channel_fd() noexcept {
  return high_descriptor_floor() - 1;
}
// Between SIGTERM and SIGKILL at a timeout.
constexpr std::chrono::milliseconds kill_grace{500};
// How long a timed-out child has to answer with its test's backtrace; one in one process has as
// long. How often the channel is looked at meanwhile (and everything, without a pidfd).
constexpr std::chrono::milliseconds backtrace_wait{1000};
constexpr int poll_step_ms = 10;

// ---- The child's side ----

bool read_number(std::string_view& text, std::uint64_t& value) {
  // The number must be followed by a space, which is consumed with it; a number at the very end of
  // the text is refused. On failure the text is left as it was.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

// "PARENT_PID FD ORDINAL SETTINGS NAME", the name last since it may hold spaces.
std::optional<ChildRequest> parse_request(std::string_view text) {
  std::uint64_t parent = 0;
  std::uint64_t fd = 0;
  ChildRequest request;
  if (!read_number(text, parent) || !read_number(text, fd) ||
      !read_number(text, request.check_ordinal)) {
    return std::nullopt;
  }
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  request.settings = text.substr(0, space);
  request.test_name = text.substr(space + 1);
  // A child outlives neither the thread that waits for it nor a parent that is gone already.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (static_cast<std::uint64_t>(getppid()) != parent) _exit(101);
  if (!attach_result_channel(static_cast<int>(fd))) _exit(101);
  return request;
}

// ---- The parent's side ----

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }
  void reset() noexcept {
    // Any negative value means none, which also covers a failed pidfd_open; 0 is a valid
    // descriptor and is closed.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read;
  Descriptor write;
  int open() {
    int fds[2];
    // Close-on-exec is set as the pipe is created, so a process started by another thread at that
    // moment cannot keep an end open. The child gets its ends only as the copies the spawn actions
    // make.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read = Descriptor(fds[0]);
    write = Descriptor(fds[1]);
    return 0;
  }
};

std::string request_entry(const ChildLaunch& launch) {
  std::string entry(request_variable);
  entry += '=';
  entry += std::to_string(getpid()) + ' ' + std::to_string(child_channel_fd()) + ' ' +
           std::to_string(launch.check_ordinal) + ' ';
  entry += launch.settings.empty() ? std::string_view("-") : launch.settings;
  entry += ' ';
  entry += launch.test_name;
  return entry;
}

// The parent's environment with the request in place of any inherited one.
std::vector<std::string> child_environment(const ChildLaunch& launch) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The '=' must come right after the name, so VESK_TEST_CHILD_X=1 is kept. The size is tested
    // before that character is read.
    if (text.starts_with(request_variable) && text.size() > request_variable.size() &&
        text[request_variable.size()] == '=') {
      continue;
    }
    entries.emplace_back(text);
  }
  entries.push_back(request_entry(launch));
  return entries;
}

// The pointers lead into the strings themselves, so the vector of texts must stay alive and
// unchanged until the spawn is over. The closing null is how argv and envp mark their end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

std::vector<std::string> child_arguments() {
  std::vector<std::string> arguments;
  for (char* argument : process_arguments()) arguments.emplace_back(argument ? argument : "");
  if (arguments.empty()) arguments.emplace_back("vesk-child");
  return arguments;
}

struct SpawnPlan {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnPlan() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The waiting thread's blocked signals and the run's handlers are not the child's.
    sigset_t none;
    sigemptyset(&none);
    // The empty mask takes effect only through the flag set below. Handlers need no such step,
    // since exec puts caught signals back to their defaults.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnPlan() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
};

struct Started {
  pid_t pid = -1;
  int error = 0;
  Descriptor out;
  Descriptor err;
};

// The caller owns the pipes because the actions record only descriptor numbers, which must still
// be open at the spawn. Merged streams share one pipe, so their bytes keep the order they were
// written in and are all reported as stream 1.
int plan_streams(SpawnPlan& plan, ChildStreams streams, Pipe& out, Pipe& err) {
  if (streams == ChildStreams::Inherited) return 0;
  if (const int error = out.open()) return error;
  posix_spawn_file_actions_adddup2(&plan.actions, out.write.get(), STDOUT_FILENO);
  if (streams == ChildStreams::Merged) {
    posix_spawn_file_actions_adddup2(&plan.actions, out.write.get(), STDERR_FILENO);
    return 0;
  }
  if (const int error = err.open()) return error;
  posix_spawn_file_actions_adddup2(&plan.actions, err.write.get(), STDERR_FILENO);
  return 0;
}

Started start_child(const ChildLaunch& launch, const ResultChannel& channel) {
  Started started;
  SpawnPlan plan;
  Pipe out;
  Pipe err;
  if ((started.error = channel.error()) != 0) return started;
  if ((started.error = plan_streams(plan, launch.streams, out, err)) != 0) return started;
  posix_spawn_file_actions_adddup2(&plan.actions, channel.fd(), child_channel_fd());
  std::vector<std::string> arguments = child_arguments();
  std::vector<std::string> environment = child_environment(launch);
  const std::vector<char*> argv = pointers(arguments);
  const std::vector<char*> envp = pointers(environment);
  started.error = posix_spawn(&started.pid, "/proc/self/exe", &plan.actions, &plan.attributes,
                              argv.data(), envp.data());
  if (started.error != 0) return started;
  // Only the child keeps the writing ends, so each pipe ends when the child's last copy does.
  started.out = std::move(out.read);
  started.err = std::move(err.read);
  return started;
}

// drain reads until the pipe is empty, and a blocking read there would hold up the timeout. The
// flag touches only the reading end; the child's writes still block on a full pipe.
void set_non_blocking(const Descriptor& fd) {
  if (fd.get() >= 0) fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
}

// With WNOHANG, waitpid answers 0 while the child runs, which gives false here. Stops are not
// reported without WUNTRACED, so a status that is not an exit is a death by signal.
bool reap(pid_t pid, int options, ChildEnd& end) {
  int status = 0;
  pid_t reaped = -1;
  do {
    reaped = waitpid(pid, &status, options);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != pid) return false;
  if (WIFEXITED(status)) {
    end.kind = ChildEnd::Kind::Exited;
    end.status = WEXITSTATUS(status);
  } else {
    end.kind = ChildEnd::Kind::Signalled;
    end.signal = WTERMSIG(status);
  }
  return true;
}

// One pipe of the child's: its output stream, 1 or 2.
struct Source {
  // A pointer, so that drain can close the owner's descriptor in place and later polls leave it
  // out.
  Descriptor* fd;
  int stream;
};

// Passes on what the pipe holds now; closes it at its end.
void drain(const Source& source, const ChildLaunch& launch) {
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t count = ::read(source.fd->get(), buffer.data(), buffer.size());
    if (count > 0) {
      const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
      if (launch.output.receive != nullptr) {
        launch.output.receive(launch.output.context, source.stream, bytes);
      }
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return;
    source.fd->reset();
    return;
  }
}

int milliseconds_until(std::optional<Clock::time_point> deadline, bool polled) {
  int wait = polled ? poll_step_ms : -1;
  if (!deadline) return wait;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  const int until = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
  return wait < 0 ? until : std::min(wait, until);
}

class Waiter {
 public:
  Waiter(Started& started, const ChildLaunch& launch, const ResultChannel& channel)
      : started_(started),
        launch_(launch),
        channel_(channel),
        pidfd_(static_cast<int>(syscall(SYS_pidfd_open, started.pid, 0))) {
    if (launch.timeout) deadline_ = Clock::now() + *launch.timeout;
    for (Descriptor* fd : {&started.out, &started.err}) set_non_blocking(*fd);
  }

  ChildEnd wait() {
    ChildEnd end;
    while (!reap(started_.pid, WNOHANG, end)) {
      poll_once();
      if (phase_ == Phase::Asked && answered()) deadline_ = Clock::now();
      if (deadline_ && Clock::now() >= *deadline_) end_at_timeout();
    }
    // What the child left running may hold the pipes open: take what is there and no more.
    for (const Source& source : sources()) {
      if (source.fd->get() >= 0) drain(source, launch_);
    }
    ChannelContents contents = timed_out_ ? std::move(at_deadline_) : channel_.read();
    end.timed_out = timed_out_;
    end.records = std::move(contents.records);
    end.channel_fault = std::move(contents.fault);
    end.backtrace = std::move(backtrace_);
    return end;
  }

 private:
  std::array<Source, 2> sources() { return {{{&started_.out, 1}, {&started_.err, 2}}}; }

  void poll_once() {
    std::array<pollfd, 3> fds{};
    std::array<const Source*, 3> polled{};
    const std::array<Source, 2> all = sources();
    nfds_t count = 0;
    for (const Source& source : all) {
      if (source.fd->get() < 0) continue;
      polled[count] = &source;
      fds[count++] = {source.fd->get(), POLLIN, 0};
    }
    if (pidfd_.get() >= 0) fds[count++] = {pidfd_.get(), POLLIN, 0};
    const bool stepped = pidfd_.get() < 0 || phase_ == Phase::Asked;
    if (::poll(fds.data(), count, milliseconds_until(deadline_, stepped)) <= 0) return;
    for (nfds_t i = 0; i < count; ++i) {
      if (polled[i] != nullptr && fds[i].revents != 0) drain(*polled[i], launch_);
    }
  }

  // The child's answer to the request for its backtrace, once it has come.
  bool answered() {
    for (ChildRecord& record : channel_.read().records) {
      if (record.tag != backtrace_record) continue;
      backtrace_ = std::move(record.payload);
      return true;
    }
    return false;
  }

  void end_at_timeout() {
    switch (phase_) {
      case Phase::Running:
        // What the child sends once its time is up does not count: it may have been made to
        // finish by the very signal that ends it.
        at_deadline_ = channel_.read();
        timed_out_ = true;
        phase_ = Phase::Asked;
        if (::kill(started_.pid, backtrace_request_signal()) == 0) {
          deadline_ = Clock::now() + backtrace_wait;
          return;
        }
        [[fallthrough]];
      case Phase::Asked:
        phase_ = Phase::Terminated;
        ::kill(started_.pid, SIGTERM);
        deadline_ = Clock::now() + kill_grace;
        return;
      case Phase::Terminated:
        ::kill(started_.pid, SIGKILL);
        deadline_.reset();
        return;
    }
  }

  enum class Phase : std::uint8_t { Running, Asked, Terminated };

  Started& started_;
  const ChildLaunch& launch_;
  const ResultChannel& channel_;
  Descriptor pidfd_;  // Absent on kernels before 5.3: the loop then polls every few ms.
  std::optional<Clock::time_point> deadline_;
  bool timed_out_ = false;
  Phase phase_ = Phase::Running;
  ChannelContents at_deadline_;
  std::string backtrace_;
};

}  // namespace

const ChildRequest* child_request() {
  static std::once_flag once;
  static std::optional<ChildRequest> request;
  std::call_once(once, [] {
    const char* value = std::getenv(request_variable.data());
    if (value == nullptr) return;
    request = parse_request(value);
    // Removed so that processes the test starts do not take the request for theirs. It comes after
    // the parsing, because value points into the environment.
    unsetenv(request_variable.data());
  });
  return request ? &*request : nullptr;
}

ChildEnd run_child(const ChildLaunch& launch) {
  const ResultChannel channel;
  Started started = start_child(launch, channel);
  if (started.error != 0) {
    ChildEnd end;
    end.error = started.error;
    return end;
  }
  return Waiter(started, launch, channel).wait();
}

int backtrace_request_signal() noexcept {
  // Past the one thread_backtrace.cpp asks a thread with.
  return SIGRTMIN + 7;
}

std::string signal_text(int signal) {
  // The abbreviation comes without its prefix, so 11 becomes "SIGSEGV" on Linux; a number without
  // one, such as a real-time signal, is written out.
  if (const char* name = sigabbrev_np(signal)) return "SIG" + std::string(name);
  return "signal " + std::to_string(signal);
}

}  // namespace vesk::runtime
