// The failures of check_throws, made out of line so that a caller's catch needs no C++ ABI header.
#include <cxxabi.h>

#include <string>
#include <typeinfo>

#include "vesk/checks.hpp"
#include "vesk/exception_value.hpp"

namespace vesk::detail {

void raise_nothing_thrown(const std::type_info& expected, std::string_view message,
                          const std::source_location& location) {
  raise_failure(throws_message(demangled_type_name(expected.name()), "nothing", message), location);
}

VESK_HANDLES_THREAD_END void raise_other_exception(const std::type_info& expected,
                                                   std::string_view message,
                                                   const std::source_location& location) {
  std::string thrown;
  try {
    throw;
  } catch (const Failure&) {
    throw;
  } catch (abi::__forced_unwind&) {
    throw;  // A thread that ends must finish unwinding.
  } catch (...) {
    const CaughtException caught = describe_current_exception();
    thrown = caught.type_name;
    if (caught.value.text) thrown += ": " + quoted_text(*caught.value.text);
  }
  raise_failure(throws_message(demangled_type_name(expected.name()), thrown, message), location);
}

}  // namespace vesk::detail
