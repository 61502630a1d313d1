// The texts of the built-in kinds of value in a failed check's message, and the output stream a
// value's own operator<< writes into.
#include <sstream>
#include <string>
#include <typeinfo>

#include "vesk/checks.hpp"
#include "vesk/exception_value.hpp"

namespace vesk::detail {
namespace {

template <typename T>
std::string streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return std::move(out).str();
}

}  // namespace

std::string char_text(char value) {
  const std::string quoted = quoted_text(std::string_view(&value, 1));
  return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

std::string c_string_text(const char* value) {
  return value == nullptr ? std::string("nullptr") : quoted_text(value);
}

std::string signed_text(long long value) {
  return std::to_string(value);
}

std::string unsigned_text(unsigned long long value) {
  return std::to_string(value);
}

std::string pointer_text(const void* value) {
  return streamed(value);
}

std::string pointer_text(const signed char* value) {
  return streamed(value);
}

std::string pointer_text(const unsigned char* value) {
  return streamed(value);
}

std::string enum_text(const std::type_info& type, long long value) {
  return demangled_type_name(type.name()) + "(" + std::to_string(value) + ")";
}

std::string enum_text(const std::type_info& type, unsigned long long value) {
  return demangled_type_name(type.name()) + "(" + std::to_string(value) + ")";
}

std::string unprintable_text(const std::type_info& type) {
  return "<unprintable value of type `" + demangled_type_name(type.name()) + "`>";
}

std::string streamed_text(void (*print)(std::ostream&, const void*), const void* value) {
  std::ostringstream out;
  print(out, value);
  return std::move(out).str();
}

}  // namespace vesk::detail
