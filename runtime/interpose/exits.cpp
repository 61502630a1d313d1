// The stand-ins of the exits that run no exit handler which learns the status: std::quick_exit,
// _exit and _Exit (which end the process at once, past every exit handler). A run in progress is
// reported and ends with status 101; otherwise, and for the runtime's own calls (made once the
// reports are complete or with no run in progress), the call goes straight on.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/interpose/hooks.hpp"
#include "runtime/interpose/next_definition.hpp"

namespace {

[[noreturn]] void end_now(void (*next)(int), int status) noexcept {
  next(status);
  for (;;) syscall(SYS_exit_group, status);  // Not reached: the next definition ends the process.
}

}  // namespace

VESK_STANDS_IN_FOR(quick_exit)
extern "C" void quick_exit(int status) noexcept {  // noreturn, as the C library declares it
  vesk::runtime::interpose::before_quick_exit(status);
  VESK_NEXT(quick_exit)(status);
  std::_Exit(status);
}

VESK_STANDS_IN_FOR(_exit)
extern "C" void _exit(int status) {  // noreturn, as the C library declares it
  vesk::runtime::interpose::before_immediate_exit(status);
  end_now(VESK_NEXT(_exit), status);
}

VESK_STANDS_IN_FOR(_Exit)
extern "C" void _Exit(int status) noexcept {  // noreturn, as the C library declares it
  vesk::runtime::interpose::before_immediate_exit(status);
  end_now(VESK_NEXT(_Exit), status);
}
