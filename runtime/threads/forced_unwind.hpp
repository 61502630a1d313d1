// A thread that ends by pthread_exit or a cancellation unwinds with the C library's own exception,
// which every handler must let through (the C library aborts the process otherwise). libstdc++
// gives it a type to catch first, abi::__forced_unwind; libc++abi gives it none: there it is a
// foreign exception, which only a catch (...) sees, and forced_unwinding() tells it apart. (Its
// rethrow cannot resume the C library's unwinding, though, so with libc++ such a thread still
// ends the process, through the crash path: docs/guide.md, "Compilers".)
#pragma once

#include <cxxabi.h>

namespace vesk::runtime {

#if defined(_LIBCPP_VERSION)
/// Never thrown: with libc++abi the unwinding reaches catch (...) alone.
struct ForcedUnwind {
  ForcedUnwind() = delete;
};
#else
using ForcedUnwind = abi::__forced_unwind;
#endif

/// Inside a catch (...): whether it holds a thread's forced unwinding, which must be rethrown.
/// Always false with libstdc++, whose catch (ForcedUnwind&) takes it first. A foreign exception
/// of another language counts too, and is let through as well.
[[nodiscard]] inline bool forced_unwinding() noexcept {
#if defined(_LIBCPP_VERSION)
  return abi::__cxa_current_exception_type() == nullptr;
#else
  return false;
#endif
}

}  // namespace vesk::runtime
