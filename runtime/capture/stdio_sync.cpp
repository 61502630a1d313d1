// Two ways, since libstdc++ may be linked either way. Linked statically, its own flag (which says
// the streams are still tied) is reachable: routing clears it, and libstdc++'s sync_with_stdio
// then does nothing. As a shared library it keeps the flag to itself, but the executable's
// definition of sync_with_stdio comes first in the search order: the one here, weak so that a
// static libstdc++'s own wins the link.
#include "runtime/capture/stdio_sync.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <ios>

// libstdc++'s std::ios_base::Init::_S_synced_with_stdio; null where it is not reachable.
extern bool vesk_libstdcxx_synced_with_stdio __asm__("_ZNSt8ios_base4Init20_S_synced_with_stdioE")
    __attribute__((weak));

namespace vesk::runtime::detail {

namespace {

std::atomic<bool> routed{false};
bool flag_cleared = false;  // Changed under the routing's lock only.

}  // namespace

void untie_from_stdio() noexcept {
  routed.store(true, std::memory_order_relaxed);
  if (&vesk_libstdcxx_synced_with_stdio != nullptr && vesk_libstdcxx_synced_with_stdio) {
    vesk_libstdcxx_synced_with_stdio = false;
    flag_cleared = true;
  }
}

void retie_to_stdio() noexcept {
  if (flag_cleared) {
    vesk_libstdcxx_synced_with_stdio = true;
    flag_cleared = false;
  }
  routed.store(false, std::memory_order_relaxed);
}

}  // namespace vesk::runtime::detail

// The C++ library's own definition, by its symbol (libc++ keeps its names in std::__1).
#if defined(_LIBCPP_VERSION)
constexpr const char* next_name = "_ZNSt3__18ios_base15sync_with_stdioEb";
#else
constexpr const char* next_name = "_ZNSt8ios_base15sync_with_stdioEb";
#endif

__attribute__((weak)) bool std::ios_base::sync_with_stdio(bool sync) {
  if (vesk::runtime::detail::routed.load(std::memory_order_relaxed)) return false;
  using Next = bool (*)(bool);
  static const Next next = [] {
    void* const found = ::dlsym(RTLD_NEXT, next_name);
    Next function = nullptr;
    std::memcpy(&function, &found, sizeof function);
    return function;
  }();
  return next != nullptr ? next(sync) : false;
}
