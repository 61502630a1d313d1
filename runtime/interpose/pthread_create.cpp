// The pthread_create stand-in. Every thread a program creates, however (std::thread,
// std::jthread, std::async, pthread_create), goes through pthread_create; defining it in the
// executable puts this definition ahead of the C library's for every caller, libstdc++ included.
// The thread inherits its creator's routing (threads/program_threads.cpp); the runtime's own
// threads, which set themselves up, are made by the next definition directly.
#include <pthread.h>

#include "runtime/interpose/hooks.hpp"
#include "runtime/interpose/next_definition.hpp"

VESK_STANDS_IN_FOR(pthread_create)
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) noexcept {
  return vesk::runtime::interpose::create_program_thread(thread, attributes, start, argument);
}
