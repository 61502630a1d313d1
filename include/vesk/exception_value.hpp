// Describing an exception caught by `catch (...)` as a failure value.
#pragma once

#include <string>

#include "vesk/failure_value.hpp"

/// Marks a function with a `catch (abi::__forced_unwind&)` handler. A thread that ends by
/// pthread_exit or a cancellation unwinds with the C library's own exception, which is no C++
/// object: the handler's reference binds to none, and the undefined-behaviour sanitizer's null
/// check would stop the thread right there. Such functions leave that one check out.
#define VESK_HANDLES_THREAD_END __attribute__((no_sanitize("null")))

namespace vesk {

/// A caught exception as a failure value and its readable type name.
struct CaughtException {
  FailureValue value;     ///< Text of what() for std::exception, else the type.
  std::string type_name;  ///< Demangled type of the exception.
};

/// Describes the exception currently being handled; call only inside a catch block.
[[nodiscard]] CaughtException describe_current_exception();

/// The demangled form of a mangled type name, or the name itself when it does not demangle.
[[nodiscard]] std::string demangled_type_name(const char* mangled);

}  // namespace vesk
