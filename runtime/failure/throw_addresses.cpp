// The throw of every exception passes through __cxa_throw. A weak definition here stands in
// front of the shared C++ runtime's for every caller (that runtime's own throws included), takes
// the return addresses when backtraces are asked for, and goes on to the runtime's. Where the
// C++ runtime is linked statically its definition is strong and wins: exceptions then throw as
// ever, and their reports show the backtrace of where they were caught.
//
// Nothing here may throw, nor include the ABI header: a throw expression or its declaration
// would declare __cxa_throw with types of their own.
#include "runtime/failure/throw_addresses.hpp"

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <type_traits>

#include "runtime/failure/backtrace.hpp"
#include "runtime/failure/return_addresses.hpp"

extern "C" [[noreturn]] void __cxa_rethrow();
extern "C" void __cxa_throw(void* object, void* type, void (*destroy)(void*));

namespace vesk::runtime {
namespace {

using Throw = void (*)(void*, void*, void (*)(void*));

Throw next_throw() noexcept {
  void* const found = ::dlsym(RTLD_NEXT, "__cxa_throw");
  Throw function = nullptr;
  std::memcpy(&function, &found, sizeof function);
  return function;
}

// Looked up while the program starts, before a forked child could find the loader's lock held.
Throw next_definition = next_throw();
// Read once as the program starts: reading the environment at each throw would cost a third of
// the throw again.
const bool keeps_throws = requested_backtrace_style() != BacktraceStyle::Off;

// Taking the rethrow's address links the C++ runtime's throwing code wherever that runtime is
// an archive, so that its strong __cxa_throw takes the place of the weak one below.
[[gnu::used]] void (*const keeps_the_runtimes_throw)() = &__cxa_rethrow;

// The last few throws of a thread: an exception thrown while another is being handled (and
// caught) must not take the place of the one that goes on.
constexpr std::size_t kept_throws = 4;
constexpr std::size_t kept_frames = 64;

// Trivial, so thread-local storage holds it zeroed without a constructor to run at a thread's
// first throw.
struct KeptThrow {
  const void* object;
  std::size_t count;
  std::array<std::uintptr_t, kept_frames> addresses;
};
static_assert(std::is_trivial_v<KeptThrow>);

thread_local std::array<KeptThrow, kept_throws> throws;
thread_local std::size_t next_slot = 0;

void keep(const void* object) noexcept {
  KeptThrow& slot = throws[next_slot];
  next_slot = (next_slot + 1) % kept_throws;
  slot.object = object;
  slot.count = take_return_addresses(slot.addresses);
}

}  // namespace

std::span<const std::uintptr_t> current_exception_addresses() noexcept {
  const std::exception_ptr current = std::current_exception();
  // The exception pointer holds the thrown object's address, which the throw was given.
  static_assert(sizeof current == sizeof(void*));
  const void* object = nullptr;
  std::memcpy(&object, &current, sizeof object);
  if (object == nullptr) return {};
  // Newest first: an address a freed exception had may be the newer one's.
  for (std::size_t back = 1; back <= kept_throws; ++back) {
    const KeptThrow& kept = throws[(next_slot + kept_throws - back) % kept_throws];
    if (kept.object == object) return {kept.addresses.data(), kept.count};
  }
  return {};
}

}  // namespace vesk::runtime

// Not marked as not returning, though it never does: the call of the next definition is then a
// jump, and the unwinder has no frame of this function to step over, twice per throw.
extern "C" [[gnu::weak]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  using namespace vesk::runtime;
  if (keeps_throws) keep(object);
  if (next_definition == nullptr) next_definition = next_throw();  // Thrown during start-up.
  if (next_definition == nullptr) std::terminate();
  next_definition(object, type, destroy);
}
