// The exec functions, defined here in the executable ahead of the C library's (as pthread_create
// is in thread_interpose.cpp). A test that execs in the runner's own process would replace the
// run by another program, whose exit status (0 included) the caller would then take for the
// run's: while a run is in progress in this process, the reports are completed instead and the
// process ends with status 101. In any other process (the child of a fork or vfork, where exec
// is what one expects) or with no run, each call goes straight to the next definition.
#include <alloca.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>

#include "runtime/fatal_signals.hpp"
#include "runtime/next_definition.hpp"

namespace {

using ExecveFunction = int (*)(const char*, char* const*, char* const*);
using ExecvFunction = int (*)(const char*, char* const*);
using FexecveFunction = int (*)(int, char* const*, char* const*);
using ExecveatFunction = int (*)(int, const char*, char* const*, char* const*, int);

using vesk::runtime::detail::next_definition;

// Looked up while the program starts: a vfork child shares the parent's memory and must not
// call into the dynamic loader.
const auto next_execve = next_definition<ExecveFunction>("execve");
const auto next_execv = next_definition<ExecvFunction>("execv");
const auto next_execvp = next_definition<ExecvFunction>("execvp");
const auto next_execvpe = next_definition<ExecveFunction>("execvpe");
const auto next_fexecve = next_definition<FexecveFunction>("fexecve");
const auto next_execveat = next_definition<ExecveatFunction>("execveat");

void before_exec(const char* program) noexcept {
  vesk::runtime::detail::handle_exec(program);
}

// How many arguments follow the named first one of a list-form call before its ending null.
std::size_t listed_after(va_list list) noexcept {
  std::size_t count = 0;
  while (va_arg(list, char*) != nullptr) ++count;
  return count;
}

}  // namespace

extern "C" {

int execve(const char* path, char* const argv[], char* const envp[]) {
  before_exec(path);
  return next_execve(path, argv, envp);
}

int execv(const char* path, char* const argv[]) {
  before_exec(path);
  return next_execv(path, argv);
}

int execvp(const char* file, char* const argv[]) {
  before_exec(file);
  return next_execvp(file, argv);
}

int execvpe(const char* file, char* const argv[], char* const envp[]) {
  before_exec(file);
  return next_execvpe(file, argv, envp);
}

int fexecve(int fd, char* const argv[], char* const envp[]) {
  before_exec(argv[0]);
  return next_fexecve(fd, argv, envp);
}

int execveat(int dirfd, const char* path, char* const argv[], char* const envp[], int flags) {
  before_exec(path);
  return next_execveat(dirfd, path, argv, envp, flags);
}

// The list forms gather their arguments on the stack: no allocation, since a vfork child shares
// the parent's heap.
int execl(const char* path, const char* arg, ...) {
  before_exec(path);
  va_list list;
  va_start(list, arg);
  const std::size_t extra = listed_after(list);
  va_end(list);
  auto** const argv = static_cast<char**>(alloca((extra + 2) * sizeof(char*)));
  argv[0] = const_cast<char*>(arg);
  va_start(list, arg);
  for (std::size_t i = 1; i <= extra; ++i) argv[i] = va_arg(list, char*);
  va_end(list);
  argv[extra + 1] = nullptr;
  return next_execv(path, argv);
}

int execlp(const char* file, const char* arg, ...) {
  before_exec(file);
  va_list list;
  va_start(list, arg);
  const std::size_t extra = listed_after(list);
  va_end(list);
  auto** const argv = static_cast<char**>(alloca((extra + 2) * sizeof(char*)));
  argv[0] = const_cast<char*>(arg);
  va_start(list, arg);
  for (std::size_t i = 1; i <= extra; ++i) argv[i] = va_arg(list, char*);
  va_end(list);
  argv[extra + 1] = nullptr;
  return next_execvp(file, argv);
}

int execle(const char* path, const char* arg, ...) {
  before_exec(path);
  va_list list;
  va_start(list, arg);
  const std::size_t extra = listed_after(list);
  va_end(list);
  auto** const argv = static_cast<char**>(alloca((extra + 2) * sizeof(char*)));
  argv[0] = const_cast<char*>(arg);
  va_start(list, arg);
  for (std::size_t i = 1; i <= extra; ++i) argv[i] = va_arg(list, char*);
  static_cast<void>(va_arg(list, char*));  // The ending null.
  char* const* const envp = va_arg(list, char* const*);
  va_end(list);
  argv[extra + 1] = nullptr;
  return next_execve(path, argv, envp);
}

}  // extern "C"
