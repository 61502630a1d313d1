// The definition that a function the runtime defines in place of the C library's stands in front
// of: the next one in the search order (the C library's, or a sanitizer's interceptor).
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vesk::runtime::detail {

/// The next definition of `name`, or null when there is none.
template <typename Function>
Function next_definition_if_any(const char* name) noexcept {
  void* const symbol = ::dlsym(RTLD_NEXT, name);
  Function function = nullptr;
  if (symbol != nullptr) std::memcpy(&function, &symbol, sizeof function);
  return function;
}

/// The next definition of `name`; the process aborts when there is none, as nothing can stand in.
template <typename Function>
Function next_definition(const char* name) noexcept {
  const Function function = next_definition_if_any<Function>(name);
  if (function == nullptr) {
    constexpr std::string_view message = "fatal runtime error: a C library function is missing\n";
    [[maybe_unused]] const ssize_t written = ::write(2, message.data(), message.size());
    std::abort();
  }
  return function;
}

}  // namespace vesk::runtime::detail
