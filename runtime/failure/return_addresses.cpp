#include "runtime/failure/return_addresses.hpp"

#include <dlfcn.h>
#include <link.h>
#include <ucontext.h>
#include <unwind.h>

#include <mutex>

namespace vesk::runtime {
namespace {

struct Taking {
  std::span<std::uintptr_t> into;
  std::size_t count = 0;
  bool skipped_own_frame = false;
};

_Unwind_Reason_Code take_one(_Unwind_Context* context, void* data) {
  auto& taking = *static_cast<Taking*>(data);
  if (!taking.skipped_own_frame) {
    taking.skipped_own_frame = true;
    return _URC_NO_REASON;
  }
  if (taking.count == taking.into.size()) return _URC_END_OF_STACK;
  int before_instruction = 0;
  std::uintptr_t address = _Unwind_GetIPInfo(context, &before_instruction);
  if (address == 0) return _URC_END_OF_STACK;
  // A return address points past its call; one byte back lies in the call's line.
  if (before_instruction == 0) --address;
  taking.into[taking.count++] = address;
  return _URC_NO_REASON;
}

struct Search {
  std::string_view object;
  std::uintptr_t offset;
  std::uintptr_t found = 0;
};

// The executable is the first object the loader lists, and the only one without a name.
int search_object(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto& search = *static_cast<Search*>(data);
  const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  if (name != search.object) return 0;
  search.found = info->dlpi_addr + search.offset;
  return 1;
}

}  // namespace

void prepare_return_addresses() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    std::uintptr_t room[4];
    static_cast<void>(take_return_addresses(room));
  });
}

// Not inlined: its own frame is the one take_one skips.
[[gnu::noinline]] std::size_t take_return_addresses(std::span<std::uintptr_t> into) noexcept {
  Taking taking{into};
  _Unwind_Backtrace(&take_one, &taking);
  return taking.count;
}

std::uintptr_t interrupted_address(const void* signal_context) noexcept {
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(
      static_cast<const ucontext_t*>(signal_context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(
      static_cast<const ucontext_t*>(signal_context)->uc_mcontext.pc);
#else
  static_cast<void>(signal_context);
  return 0;
#endif
}

ObjectAddress object_address(std::uintptr_t address) noexcept {
  // The loader's lookup without its lock (the unwinder's own), where the C library has it.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
  dl_find_object found{};
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the address is the unwinder's number.
  if (_dl_find_object(reinterpret_cast<void*>(address), &found) == 0 &&
      found.dlfo_link_map != nullptr) {
    const link_map& object = *found.dlfo_link_map;
    return {object.l_name != nullptr ? object.l_name : "", address - object.l_addr};
  }
#endif
  return {nullptr, address};
}

std::uintptr_t address_in_this_process(std::string_view object, std::uintptr_t offset) {
  Search search{object, offset};
  dl_iterate_phdr(&search_object, &search);
  return search.found;
}

}  // namespace vesk::runtime
