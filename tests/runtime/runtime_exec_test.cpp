// The exec functions the runtime stands in front of: in the child of a fork, where an exec is what
// one expects even while a run is in progress, each one reaches the C library's with its
// arguments (and, where it takes one, its environment) intact.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <vesk/test.hpp>

namespace exec_forms {
namespace {

// The shell ends with 7 only when it got the arguments "a b" and FROM_TEST=yes.
const char* const script = R"(test "$1 $2" = "a b" && test "$FROM_TEST" = yes && exit 7; exit 1)";

// The forms that take an environment get it from the call alone: the inherited one says "no".
int status_of_child(const std::function<void()>& exec, bool takes_environment) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("FROM_TEST", takes_environment ? "no" : "yes", 1);
    exec();
    ::_exit(99);  // The exec failed.
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a process of its own: the child of the fork sets a variable, which no other test's thread
// may be in the middle of reading or changing when the process is forked.
VESK_TEST(every_form_passes_its_arguments_and_environment_through, vesk::isolated()) {
  char* const argv[] = {const_cast<char*>("sh"),
                        const_cast<char*>("-c"),
                        const_cast<char*>(script),
                        const_cast<char*>("sh"),
                        const_cast<char*>("a"),
                        const_cast<char*>("b"),
                        nullptr};
  char* const own_environment[] = {const_cast<char*>("FROM_TEST=yes"), nullptr};
  const char* const sh = "/bin/sh";
  const auto none = static_cast<char*>(nullptr);
  struct Case {
    const char* label;
    std::function<void()> exec;
    bool takes_environment = false;
  };
  const std::vector<Case> cases = {
      {"execl", [&] { ::execl(sh, "sh", "-c", script, "sh", "a", "b", none); }},
      {"execlp", [&] { ::execlp("sh", "sh", "-c", script, "sh", "a", "b", none); }},
      {"execle", [&] { ::execle(sh, "sh", "-c", script, "sh", "a", "b", none, own_environment); },
       true},
      {"execv", [&] { ::execv(sh, argv); }},
      {"execvp", [&] { ::execvp("sh", argv); }},
      {"execve", [&] { ::execve(sh, argv, own_environment); }, true},
      {"execvpe", [&] { ::execvpe("sh", argv, own_environment); }, true},
  };
  for (const Case& c : cases) {
    const auto note = vesk::context(c.label);
    vesk::expect_eq(status_of_child(c.exec, c.takes_environment), 7);
  }
}

}  // namespace
}  // namespace exec_forms
