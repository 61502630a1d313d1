// The failures of check_throws, made out of line so that a caller's catch needs no C++ ABI header.

#include <string>
#include <typeinfo>

#include "runtime/failure/skip_signal.hpp"
#include "runtime/threads/forced_unwind.hpp"
#include "vesk/checks.hpp"
#include "vesk/exception_value.hpp"
#include "vesk/failure.hpp"
#include "vesk/quoted_text.hpp"
#include "vesk/skip.hpp"

namespace vesk::detail {

Text nothing_thrown_message(const std::type_info& expected, std::string_view message) {
  return throws_message(demangled_type_name(expected.name()), "nothing", message);
}

VESK_HANDLES_THREAD_END Text other_exception_message(const std::type_info& expected,
                                                     std::string_view message) {
  std::string thrown;
  try {
    throw;
  } catch (const Failure&) {
    throw;
  } catch (const Skip&) {
    throw;  // The test ends as skipped, whatever the callable was expected to throw.
  } catch (vesk::runtime::ForcedUnwind&) {
    throw;  // A thread that ends must finish unwinding.
  } catch (...) {
    if (vesk::runtime::forced_unwinding()) throw;
    const CaughtException caught = describe_current_exception();
    thrown = caught.type_name;
    if (caught.value.text) thrown += ": " + quoted_text(*caught.value.text);
  }
  return throws_message(demangled_type_name(expected.name()), thrown, message);
}

}  // namespace vesk::detail
