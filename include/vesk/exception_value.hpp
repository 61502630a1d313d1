// Describing an exception caught by `catch (...)` as a failure value.
#pragma once

#include <string>

#include "vesk/failure_value.hpp"

namespace vesk::runtime {

/// A caught exception as a failure value and its readable type name.
struct CaughtException {
  FailureValue value;     ///< Text of what() for std::exception, else the type.
  std::string type_name;  ///< Demangled type of the exception.
};

/// Describes the exception currently being handled; call only inside a catch block.
[[nodiscard]] CaughtException describe_current_exception();

/// The demangled form of a mangled type name, or the name itself when it does not demangle.
[[nodiscard]] std::string demangled_type_name(const char* mangled);

}  // namespace vesk::runtime
