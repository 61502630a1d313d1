// Threads the program creates itself, however (std::thread, std::jthread, std::async,
// pthread_create): the pthread_create stand-in (interpose/pthread_create.cpp) hands every one
// here. The start function is wrapped in the inherited setup, and the thread is made by the next
// definition.
#include <pthread.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "runtime/interpose/hooks.hpp"
#include "runtime/interpose/next_definition.hpp"
#include "runtime/process/stack_overflow.hpp"
#include "runtime/threads/forced_unwind.hpp"
#include "runtime/threads/started_thread_end.hpp"
#include "runtime/threads/thread_setup.hpp"
#include "vesk/exception_value.hpp"

namespace vesk::runtime {

namespace {

struct InheritingStart {
  void* (*start)(void*);
  void* argument;
  detail::InheritedRouting inherited;
};

VESK_HANDLES_THREAD_END void* start_inheriting(void* raw) {
  std::unique_ptr<InheritingStart> record(static_cast<InheritingStart*>(raw));
  void* (*const start)(void*) = record->start;
  void* const argument = record->argument;
  // Undone when `start` returns and when the thread exits or is cancelled: both unwind here.
  const detail::ThreadSetup setup(std::move(record->inherited));
  record.reset();
  // Outside a test nothing is caught: what escapes ends the process as in any program, with the
  // stack where it was thrown.
  if (!started_by_a_test()) return start(argument);
  try {
    return start(argument);
  } catch (vesk::runtime::ForcedUnwind&) {
    throw;  // pthread_exit and cancellation must finish unwinding.
  } catch (...) {
    if (vesk::runtime::forced_unwinding()) throw;
    // Counted for the test; the thread ends here, as a test body does.
    static_cast<void>(count_thread_ending_for_test());
    return nullptr;
  }
}

}  // namespace

int interpose::create_program_thread(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument) noexcept {
  InheritingStart* record = nullptr;
  try {
    record = new InheritingStart{start, argument,
                                 runtime::detail::InheritedRouting::from_current_thread()};
  } catch (...) {
    return EAGAIN;  // What the system answers when it lacks the memory for a thread.
  }
  // A thread made with the defaults gets the guard that lets large frames be recognised as
  // overflows; one made with attributes of its own keeps what its creator asked for.
  pthread_attr_t defaults;
  const bool use_defaults = attributes == nullptr && pthread_attr_init(&defaults) == 0;
  if (use_defaults) request_generous_guard(defaults);
  const int error = VESK_NEXT(pthread_create)(thread, use_defaults ? &defaults : attributes,
                                              &start_inheriting, record);
  if (use_defaults) pthread_attr_destroy(&defaults);
  if (error != 0) delete record;
  return error;
}

}  // namespace vesk::runtime
