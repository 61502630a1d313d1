// Every thread a program creates, however (std::thread, std::jthread, std::async, pthread_create),
// goes through pthread_create; defining it here, in the executable, puts this definition ahead
// of the C library's for every caller, libstdc++ included. It wraps the start function in the
// inherited setup and forwards to the next definition in the search order, the way the
// sanitizers' interceptors do (under a sanitizer, the next one is the sanitizer's, which forwards
// to the C library in turn).
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "runtime/interpose/next_definition.hpp"
#include "runtime/process/stack_overflow.hpp"
#include "runtime/threads/thread_setup.hpp"

namespace vesk::runtime::detail {

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// A sanitizer whose runtime is linked into the executable itself (clang's) defines its
// pthread_create there too, so the next definition in the search order would be the C library's:
// a thread created past the sanitizer is one whose stack its leak checker never scans.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                            void*) __attribute__((weak));

CreateFunction next_create() noexcept {
  static const auto next = __interceptor_pthread_create != nullptr
                               ? &__interceptor_pthread_create
                               : next_definition<CreateFunction>("pthread_create");
  return next;
}

struct InheritingStart {
  void* (*start)(void*);
  void* argument;
  InheritedRouting inherited;
};

void* start_inheriting(void* raw) {
  std::unique_ptr<InheritingStart> record(static_cast<InheritingStart*>(raw));
  void* (*const start)(void*) = record->start;
  void* const argument = record->argument;
  // Undone when `start` returns and when the thread exits or is cancelled: both unwind here.
  const ThreadSetup setup(std::move(record->inherited));
  record.reset();
  return start(argument);
}

}  // namespace

int create_system_thread(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                         void* argument) noexcept {
  return next_create()(thread, attributes, start, argument);
}

}  // namespace vesk::runtime::detail

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) noexcept {
  using namespace vesk::runtime::detail;
  InheritingStart* record = nullptr;
  try {
    record = new InheritingStart{start, argument, InheritedRouting::from_current_thread()};
  } catch (...) {
    return EAGAIN;  // What the system answers when it lacks the memory for a thread.
  }
  // A thread made with the defaults gets the guard that lets large frames be recognised as
  // overflows; one made with attributes of its own keeps what its creator asked for.
  pthread_attr_t defaults;
  const bool use_defaults = attributes == nullptr && pthread_attr_init(&defaults) == 0;
  if (use_defaults) vesk::runtime::request_generous_guard(defaults);
  const int error = create_system_thread(thread, use_defaults ? &defaults : attributes,
                                         &start_inheriting, record);
  if (use_defaults) pthread_attr_destroy(&defaults);
  if (error != 0) delete record;
  return error;
}
