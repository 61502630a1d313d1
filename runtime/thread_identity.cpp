/*
 * Keeps each thread's report name in thread-local storage and copies it to the stack-overflow
 * code, so that both show the same thread. set_current_thread_name also gives the system a
 * shortened form, while detail::set_report_thread_name leaves the system's name as it was.
 */
#include "runtime/thread_identity.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "runtime/stack_overflow.hpp"

namespace vesk::runtime {

namespace {

// Linux takes 16 bytes with the terminating null and refuses a longer name outright, so the name
// is cut beforehand.
constexpr std::size_t os_name_limit = 15;

thread_local std::string report_name;
thread_local bool has_report_name = false;

std::string os_thread_name(std::string_view name) {
  std::size_t length = std::min(name.size(), os_name_limit);
  while (length > 0 && length < name.size() &&
         (static_cast<unsigned char>(name[length]) & 0xC0U) == 0x80U) {
    --length;
  }
  return std::string(name.substr(0, length));
}

void record_report_name(std::string name) {
  // Must come before the move, which may leave `name` empty.
  set_overflow_thread_name(name);
  report_name = std::move(name);
  has_report_name = true;
}

}  // namespace

std::string_view current_thread_name() noexcept {
  if (!has_report_name) return "<unnamed>";
  return report_name;
}

void set_current_thread_name(std::string name) {
  pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
  record_report_name(std::move(name));
}

namespace detail {

void set_report_thread_name(std::string name) {
  record_report_name(std::move(name));
}

}  // namespace detail

std::uint64_t current_os_thread_id() noexcept {
  return static_cast<std::uint64_t>(::gettid());
}

}  // namespace vesk::runtime
