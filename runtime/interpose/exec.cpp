// The exec functions, defined here in the executable ahead of the C library's (as pthread_create
// is in pthread_create.cpp). A test that execs in the runner's own process would replace the
// run by another program, whose exit status (0 included) the caller would then take for the
// run's: while a run is in progress in this process, the reports are completed instead and the
// process ends with status 101. In any other process (the child of a fork or vfork, where exec
// is what one expects) or with no run, each call goes straight to the next definition.
#include <alloca.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>

#include "runtime/interpose/next_definition.hpp"
#include "runtime/process/fatal_signals.hpp"

namespace {

using ExecveFunction = int (*)(const char*, char* const*, char* const*);
using ExecvFunction = int (*)(const char*, char* const*);
using FexecveFunction = int (*)(int, char* const*, char* const*);
using ExecveatFunction = int (*)(int, const char*, char* const*, char* const*, int);

using vesk::runtime::detail::next_definition;

// Looked up while the program starts: a vfork child shares the parent's memory and must not
// call into the dynamic loader. A call made before then looks its definition up itself.
ExecveFunction next_execve = next_definition<ExecveFunction>("execve");
ExecvFunction next_execv = next_definition<ExecvFunction>("execv");
ExecvFunction next_execvp = next_definition<ExecvFunction>("execvp");
ExecveFunction next_execvpe = next_definition<ExecveFunction>("execvpe");
FexecveFunction next_fexecve = next_definition<FexecveFunction>("fexecve");
// Younger than the others in the C library: its absence is no reason to stop.
const ExecveatFunction next_execveat =
    vesk::runtime::detail::next_definition_if_any<ExecveatFunction>("execveat");

template <typename Function>
Function resolved(Function& next, const char* name) noexcept {
  if (next == nullptr) next = next_definition<Function>(name);
  return next;
}

void before_exec(const char* program) noexcept {
  vesk::runtime::detail::handle_exec(program);
}

// How many arguments follow the named first one of a list-form call before its ending null.
std::size_t listed_after(va_list list) noexcept {
  std::size_t count = 0;
  while (va_arg(list, char*) != nullptr) ++count;
  return count;
}

enum class ListedForm { Path, Search, PathAndEnvironment };

// A list-form call (`list` stands after `arg`) made into its vector form. The arguments are
// gathered on the stack: no allocation, since a vfork child shares the parent's heap.
int exec_listed(ListedForm form, const char* file, const char* arg, va_list list) noexcept {
  va_list counting;
  va_copy(counting, list);
  const std::size_t extra = listed_after(counting);
  va_end(counting);
  auto** const argv = static_cast<char**>(alloca((extra + 2) * sizeof(char*)));
  argv[0] = const_cast<char*>(arg);
  for (std::size_t i = 1; i <= extra; ++i) argv[i] = va_arg(list, char*);
  argv[extra + 1] = va_arg(list, char*);  // The ending null.
  switch (form) {
    case ListedForm::Path:
      return resolved(next_execv, "execv")(file, argv);
    case ListedForm::Search:
      return resolved(next_execvp, "execvp")(file, argv);
    case ListedForm::PathAndEnvironment:
      break;
  }
  char* const* const envp = va_arg(list, char* const*);
  return resolved(next_execve, "execve")(file, argv, envp);
}

}  // namespace

extern "C" {

int execve(const char* path, char* const argv[], char* const envp[]) {
  before_exec(path);
  return resolved(next_execve, "execve")(path, argv, envp);
}

int execv(const char* path, char* const argv[]) {
  before_exec(path);
  return resolved(next_execv, "execv")(path, argv);
}

int execvp(const char* file, char* const argv[]) {
  before_exec(file);
  return resolved(next_execvp, "execvp")(file, argv);
}

int execvpe(const char* file, char* const argv[], char* const envp[]) {
  before_exec(file);
  return resolved(next_execvpe, "execvpe")(file, argv, envp);
}

int fexecve(int fd, char* const argv[], char* const envp[]) {
  before_exec(argv[0]);
  return resolved(next_fexecve, "fexecve")(fd, argv, envp);
}

int execveat(int dirfd, const char* path, char* const argv[], char* const envp[], int flags) {
  before_exec(path);
  if (next_execveat == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return next_execveat(dirfd, path, argv, envp, flags);
}

int execl(const char* path, const char* arg, ...) {
  before_exec(path);
  va_list list;
  va_start(list, arg);
  const int result = exec_listed(ListedForm::Path, path, arg, list);
  va_end(list);
  return result;
}

int execlp(const char* file, const char* arg, ...) {
  before_exec(file);
  va_list list;
  va_start(list, arg);
  const int result = exec_listed(ListedForm::Search, file, arg, list);
  va_end(list);
  return result;
}

int execle(const char* path, const char* arg, ...) {
  before_exec(path);
  va_list list;
  va_start(list, arg);
  const int result = exec_listed(ListedForm::PathAndEnvironment, path, arg, list);
  va_end(list);
  return result;
}

}  // extern "C"
