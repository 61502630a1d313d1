/*
 * Prepares what a child process needs around execve(): argument and environment arrays that point
 * into strings the image owns, and a reset of inherited signal state.
 */
#include "tests/support/child_setup.hpp"

#include <signal.h>

#include <utility>

namespace vesk::test_support {
namespace {

// The pointers borrow each string's buffer, so texts must not change afterwards; the final null
// ends the array.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ExecImage::ExecImage(std::string program, std::vector<std::string> args,
                     std::vector<std::string> env)
    : program_(std::move(program)), args_(std::move(args)), env_(std::move(env)) {
  // Must precede pointers_to(), since inserting moves the strings and would leave earlier pointers
  // dangling.
  args_.insert(args_.begin(), program_);
  argv_ = pointers_to(args_);
  envp_ = pointers_to(env_);
}

void reset_child_signals() noexcept {
  for (const int signal_number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) {
    ::signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace vesk::test_support
