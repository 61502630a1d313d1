// Pieces shared by the pipe and pseudo-terminal runners: everything a child needs is built before
// fork(), so that the child only calls async-signal-safe functions.
#pragma once

#include <string>
#include <vector>

namespace vesk::test_support {

/// A program, its argument vector and its environment as the C arrays execve() takes.
class ExecImage {
 public:
  /// `args` excludes the program name, which becomes argv[0].
  ExecImage(std::string program, std::vector<std::string> args, std::vector<std::string> env);
  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;

  [[nodiscard]] const char* program() const noexcept { return program_.c_str(); }
  [[nodiscard]] char* const* argv() const noexcept { return argv_.data(); }
  [[nodiscard]] char* const* envp() const noexcept { return envp_.data(); }

 private:
  std::string program_;
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

/// Gives the child default signal dispositions and an empty mask, so that what the program under
/// test does about SIGPIPE is its own doing, not inherited from the test.
void reset_child_signals() noexcept;

}  // namespace vesk::test_support
