#include "runtime/failure/thread_identity.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/capture/static_tls.hpp"

namespace vesk::runtime {

namespace {

constexpr std::size_t os_name_limit = 15;

thread_local std::string report_name;
thread_local bool has_report_name = false;
}  // namespace

namespace identity_tls {
// Read by the fault handler, so plain data with a TLS model that never allocates.
VESK_STATIC_TLS char signal_safe_name[signal_safe_name_capacity] = "<unnamed>";
VESK_STATIC_TLS std::size_t signal_safe_name_length = 9;
// A name kept by reference instead (set_current_thread_name_kept); it wins while set.
VESK_STATIC_TLS std::string_view kept_name;
}  // namespace identity_tls

namespace {

using identity_tls::kept_name;
using identity_tls::signal_safe_name;
using identity_tls::signal_safe_name_length;

// The OS name's bytes: at most 15, cut at a character boundary.
std::string_view os_name_prefix(std::string_view name) noexcept {
  std::size_t length = std::min(name.size(), os_name_limit);
  while (length > 0 && length < name.size() &&
         (static_cast<unsigned char>(name[length]) & 0xC0U) == 0x80U) {
    --length;
  }
  return name.substr(0, length);
}

// Records the signal-safe copy of `name`, cut at a character boundary so it stays valid UTF-8.
void set_overflow_thread_name(std::string_view name) noexcept {
  std::size_t length = std::min(name.size(), signal_safe_name_capacity - 1);
  while (length > 0 && length < name.size() &&
         (static_cast<unsigned char>(name[length]) & 0xC0U) == 0x80U) {
    --length;
  }
  std::memcpy(signal_safe_name, name.data(), length);
  signal_safe_name[length] = '\0';
  signal_safe_name_length = length;
}

std::string os_thread_name(std::string_view name) {
  return std::string(os_name_prefix(name));
}

void record_report_name(std::string name) {
  set_overflow_thread_name(name);
  report_name = std::move(name);
  kept_name = {};
  has_report_name = true;
}

}  // namespace

std::string_view current_thread_name() noexcept {
  if (!kept_name.empty()) return kept_name;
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

void set_current_thread_name_kept(std::string_view name) noexcept {
  char os_name[os_name_limit + 1];
  const std::string_view cut = os_name_prefix(name);
  std::memcpy(os_name, cut.data(), cut.size());
  os_name[cut.size()] = '\0';
  pthread_setname_np(pthread_self(), os_name);
  set_overflow_thread_name(name);
  kept_name = name;
}

}  // namespace detail

std::string_view signal_safe_thread_name() noexcept {
  return {signal_safe_name, signal_safe_name_length};
}

std::uint64_t current_os_thread_id() noexcept {
  return static_cast<std::uint64_t>(::gettid());
}

}  // namespace vesk::runtime
