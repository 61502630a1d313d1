/*
 * Describes the exception being handled as a type name and a failure value: the name comes from
 * the C++ ABI, the value from rethrowing the exception into handlers tried in order.
 */
#include "vesk/exception_value.hpp"

#include "vesk/failure.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace vesk {

std::string demangled_type_name(const char* mangled) {
  int status = 0;
  // __cxa_demangle allocates with malloc, hence std::free; when it fails, the mangled name is used
  // as it is.
  const std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
  // libc++ keeps its names in the inline namespace std::__1; they read as the standard's.
  static constexpr std::string_view inline_namespace = "std::__1::";
  // Keeps "std::" and erases the five characters "__1::" after it: std::__1::vector becomes
  // std::vector.
  for (std::size_t at = name.find(inline_namespace); at != std::string::npos;
       at = name.find(inline_namespace, at))
    name.erase(at + 5, 5);
  return name;
}

CaughtException describe_current_exception() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string type_name = type != nullptr ? demangled_type_name(type->name()) : "<unknown>";
  try {
    // Needs an exception in handling: with none, a bare throw calls std::terminate.
    throw;
  } catch (const Failure& failure) {
    return {failure.value(), std::move(type_name)};
  } catch (const std::exception& exception) {
    return {FailureValue::from_text(exception.what()), std::move(type_name)};
  } catch (...) {
    return {FailureValue::from_type(type_name), type_name};
  }
}

}  // namespace vesk
