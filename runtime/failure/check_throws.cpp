// The failures of check_throws and check_no_throw, made out of line so that a caller's catch needs
// no C++ ABI header.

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
namespace {

// The exception being handled: its type, and its text when it has one.
std::string thrown_text() {
  const CaughtException caught = describe_current_exception();
  std::string thrown = caught.type_name;
  if (caught.value.text) thrown += ": " + quoted_text(*caught.value.text);
  return thrown;
}

// "assertion `EXPRESSION` failed[: message]" and the line of what was thrown.
Text throws_message_of(std::string_view expression, std::string_view thrown,
                       std::string_view message) {
  std::string text = "assertion `";
  text.append(expression);
  text.append("` failed");
  if (!message.empty()) {
    text.append(": ");
    text.append(message);
  }
  text.append("\n thrown: ");
  text.append(thrown);
  return Text(text);
}

}  // namespace

Text nothing_thrown_message(const std::type_info& expected, std::string_view message) {
  return throws_message(demangled_type_name(expected.name()), "nothing", message);
}

Text nothing_thrown_message(std::string_view message) {
  return throws_message_of("callable throws an exception", "nothing", message);
}

VESK_HANDLES_THREAD_END void pass_on_failures() {
  try {
    throw;
  } catch (const Failure&) {
    throw;
  } catch (const Skip&) {
    throw;
  } catch (vesk::runtime::ForcedUnwind&) {
    throw;
  } catch (...) {  // NOLINT(bugprone-empty-catch): any other exception is what was asked for.
    if (vesk::runtime::forced_unwinding()) throw;
  }
}

Text thrown_message(std::string_view message) {
  pass_on_failures();
  return throws_message_of("callable throws nothing", thrown_text(), message);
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
    thrown = thrown_text();
  }
  return throws_message(demangled_type_name(expected.name()), thrown, message);
}

}  // namespace vesk::detail
