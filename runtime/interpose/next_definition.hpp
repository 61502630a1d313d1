// The definition a stand-in of the runtime stands in front of: the one a call would reach were
// the stand-in not there. That is the interceptor of a sanitizer whose runtime is linked into the
// executable itself (clang's defines its interceptors there, so the next definition in the search
// order would skip it), else the next definition in the search order (the C library's, or a
// shared sanitizer runtime's interceptor).
//
// Every listed function's next definition is looked up once, while the program starts, and kept:
// a vfork child shares the parent's memory and a forked child may run while another of the
// parent's threads held the dynamic loader's lock, so neither may call into the loader. A call
// made before then looks its definition up itself.
//
//   VESK_STANDS_IN_FOR(fputs)  // beside the stand-in's definition, once per listed function
//   VESK_NEXT(fputs)(text, file)
#pragma once

#include <atomic>
#include <cstring>

#include "runtime/interpose/interposed.hpp"

// The list names register_printf_function, which the C library marks deprecated; programs still
// call it, so it is interposed all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#define VESK_INTERCEPTOR_DECLARATION(name, need) \
  extern "C" decltype(::name) __interceptor_##name __attribute__((weak));
VESK_INTERPOSED(VESK_INTERCEPTOR_DECLARATION)
#undef VESK_INTERCEPTOR_DECLARATION

namespace vesk::runtime::interpose {

enum class Need : bool { Optional, Required };

/// One record per listed function, named after it.
namespace listed {
#define VESK_LISTED_RECORD(name, need)                                          \
  struct name {                                                                 \
    using Function = decltype(&::name);                                         \
    static constexpr const char* symbol = #name;                                \
    static constexpr Need needed = Need::need;                                  \
    static Function interceptor() noexcept { return &::__interceptor_##name; }  \
    /* Defined beside the stand-in: the start-up lookup names every record, */  \
    /* which pulls every stand-in into every executable linking the runtime. */ \
    static std::atomic<void*> next;                                             \
  };
VESK_INTERPOSED(VESK_LISTED_RECORD)
#undef VESK_LISTED_RECORD
}  // namespace listed

#pragma GCC diagnostic pop

namespace detail {
/// The next definition of `symbol` in the search order, or null. Calls into the dynamic loader.
void* search_next(const char* symbol) noexcept;
/// Whether the start-up lookup is done: from then on no call looks anything up.
bool started_up() noexcept;
/// Writes that a C library function is missing and aborts.
[[noreturn]] void missing_function() noexcept;
}  // namespace detail

/// Looks the next definition of `Listed` up and keeps it; null when there is none.
template <class Listed>
void* look_up_next() noexcept {
  void* function = nullptr;
  if (const auto interceptor = Listed::interceptor(); interceptor != nullptr) {
    std::memcpy(&function, &interceptor, sizeof function);
  } else {
    function = detail::search_next(Listed::symbol);
  }
  Listed::next.store(function, std::memory_order_relaxed);
  return function;
}

/// The next definition of `Listed`; null only for an optional one the system lacks.
template <class Listed>
typename Listed::Function next() noexcept {
  void* found = Listed::next.load(std::memory_order_relaxed);
  if (found == nullptr && !detail::started_up()) found = look_up_next<Listed>();
  if (found == nullptr && Listed::needed == Need::Required) detail::missing_function();
  typename Listed::Function function;
  static_assert(sizeof function == sizeof found);
  std::memcpy(&function, &found, sizeof function);
  return function;
}

}  // namespace vesk::runtime::interpose

/// The next definition of the listed function `name`.
#define VESK_NEXT(name) \
  (::vesk::runtime::interpose::next<::vesk::runtime::interpose::listed::name>())

/// Marks the definition that follows as the stand-in for the listed function `name`.
#define VESK_STANDS_IN_FOR(name) \
  std::atomic<void*> vesk::runtime::interpose::listed::name::next{nullptr};
