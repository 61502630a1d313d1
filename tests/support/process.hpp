// Runs a built executable as a child process and collects what it wrote and how it ended.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk::test_support {

/// Where the child's standard output goes.
enum class StdoutTarget {
  Capture,     ///< A pipe read into ProcessResult::out.
  Closed,      ///< Descriptor 1 closed before the program starts.
  DevFull,     ///< "/dev/full": every write fails with ENOSPC.
  DevNull,     ///< "/dev/null".
  BrokenPipe,  ///< A pipe whose reading end is already closed.
  /// A non-blocking pipe (the child inherits it so) that is read only after `slow_reader_delay`,
  /// so the child's writes find it full.
  SlowNonBlockingPipe,
  /// One pipe for descriptors 1 and 2, read into ProcessResult::out (err stays empty): the order
  /// of the bytes across both.
  SharedWithStderr,
};

/// How to start the child.
struct ProcessOptions {
  std::vector<std::string> args;  ///< Arguments after the program name; any bytes allowed.
  /// Environment overrides on top of the current environment: a value sets, nullopt unsets.
  std::map<std::string, std::optional<std::string>> env;
  std::optional<std::string> stdin_data;  ///< Fed through a pipe; absent means "/dev/null".
  bool close_stdin = false;               ///< Descriptor 0 closed before the program starts.
  StdoutTarget stdout_target = StdoutTarget::Capture;
  std::string working_directory;               ///< Empty: the caller's.
  std::chrono::milliseconds timeout{120'000};  ///< The child is killed after this long.
  /// How long StdoutTarget::SlowNonBlockingPipe leaves standard output unread.
  std::chrono::milliseconds slow_reader_delay{300};
};

/// How the child ended and what it wrote.
struct ProcessResult {
  std::string out;
  std::string err;
  std::optional<int> exit_status;  ///< Set when the child exited.
  std::optional<int> signal;       ///< Set when a signal ended the child.
  bool timed_out = false;          ///< The child was killed for running past the timeout.

  /// Exit status or signal, for failure messages.
  [[nodiscard]] std::string describe_end() const;
};

/// The environment of the current process with `overrides` applied, as "NAME=value" entries.
[[nodiscard]] std::vector<std::string> merged_environment(
    const std::map<std::string, std::optional<std::string>>& overrides);

/// Runs `program` with `options` and waits for it to end.
[[nodiscard]] ProcessResult run_process(const std::string& program,
                                        const ProcessOptions& options = {});

}  // namespace vesk::test_support
