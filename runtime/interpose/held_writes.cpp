// The stand-ins that keep a thread's held-back standard output (capture/held_output.hpp) ahead of
// what the thread writes by other ways: a raw write(2) to descriptor 1 or 2 writes out what the
// calling thread holds first, and fflush of a routed stream writes it out (fflush(NULL): every
// thread's), as a flush of a buffered stream would. Every call then goes to the next definition.
#include <unistd.h>

#include <cstdio>

#include "runtime/interpose/hooks.hpp"
#include "runtime/interpose/next_definition.hpp"

using namespace vesk::runtime::interpose;

VESK_STANDS_IN_FOR(write)
extern "C" ssize_t write(int fd, const void* bytes, std::size_t count) {
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO) before_standard_write();
  return VESK_NEXT(write)(fd, bytes, count);
}

VESK_STANDS_IN_FOR(fflush)
extern "C" int fflush(std::FILE* file) {
  before_flush(file);
  return VESK_NEXT(fflush)(file);
}
