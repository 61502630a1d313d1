// The exec functions' stand-ins. A test that execs in the runner's own process would replace the
// run by another program, whose exit status (0 included) the caller would then take for the
// run's: while a run is in progress in this process, the reports are completed instead and the
// process ends with status 101. In any other process (the child of a fork or vfork, where exec
// is what one expects) or with no run, each call goes straight to the next definition.
#include <alloca.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>

#include "runtime/interpose/hooks.hpp"
#include "runtime/interpose/next_definition.hpp"

namespace {

using vesk::runtime::interpose::before_exec;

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
      return VESK_NEXT(execv)(file, argv);
    case ListedForm::Search:
      return VESK_NEXT(execvp)(file, argv);
    case ListedForm::PathAndEnvironment:
      break;
  }
  char* const* const envp = va_arg(list, char* const*);
  return VESK_NEXT(execve)(file, argv, envp);
}

}  // namespace

VESK_STANDS_IN_FOR(execve)
extern "C" int execve(const char* path, char* const argv[], char* const envp[]) {
  before_exec(path);
  return VESK_NEXT(execve)(path, argv, envp);
}

VESK_STANDS_IN_FOR(execv)
extern "C" int execv(const char* path, char* const argv[]) {
  before_exec(path);
  return VESK_NEXT(execv)(path, argv);
}

VESK_STANDS_IN_FOR(execvp)
extern "C" int execvp(const char* file, char* const argv[]) {
  before_exec(file);
  return VESK_NEXT(execvp)(file, argv);
}

VESK_STANDS_IN_FOR(execvpe)
extern "C" int execvpe(const char* file, char* const argv[], char* const envp[]) {
  before_exec(file);
  return VESK_NEXT(execvpe)(file, argv, envp);
}

VESK_STANDS_IN_FOR(fexecve)
extern "C" int fexecve(int fd, char* const argv[], char* const envp[]) {
  before_exec(argv[0]);
  return VESK_NEXT(fexecve)(fd, argv, envp);
}

VESK_STANDS_IN_FOR(execveat)
extern "C" int execveat(int dirfd, const char* path, char* const argv[], char* const envp[],
                        int flags) {
  before_exec(path);
  const auto next = VESK_NEXT(execveat);  // Younger than the others: it may be missing.
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return next(dirfd, path, argv, envp, flags);
}

VESK_STANDS_IN_FOR(execl)
extern "C" int execl(const char* path, const char* arg, ...) {
  before_exec(path);
  va_list list;
  va_start(list, arg);
  const int result = exec_listed(ListedForm::Path, path, arg, list);
  va_end(list);
  return result;
}

VESK_STANDS_IN_FOR(execlp)
extern "C" int execlp(const char* file, const char* arg, ...) {
  before_exec(file);
  va_list list;
  va_start(list, arg);
  const int result = exec_listed(ListedForm::Search, file, arg, list);
  va_end(list);
  return result;
}

VESK_STANDS_IN_FOR(execle)
extern "C" int execle(const char* path, const char* arg, ...) {
  before_exec(path);
  va_list list;
  va_start(list, arg);
  const int result = exec_listed(ListedForm::PathAndEnvironment, path, arg, list);
  va_end(list);
  return result;
}
