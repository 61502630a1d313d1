/*
 * Makes failure values that hold either a message or only a type name, which report_message falls
 * back on without text.
 */
#include "vesk/failure_value.hpp"

#include <utility>

namespace vesk {

FailureValue FailureValue::from_text(std::string message) {
  return {std::move(message), "std::string"};
}

FailureValue FailureValue::from_type(std::string type_name) {
  return {std::nullopt, std::move(type_name)};
}

std::string FailureValue::report_message() const {
  if (text) return *text;
  return "failure value of type `" + type_name + "`";
}

}  // namespace vesk
