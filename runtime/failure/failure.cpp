#include "vesk/failure.hpp"

#include "runtime/failure/failure_report.hpp"
#include "vesk/context.hpp"

namespace vesk {

std::string Failure::place() const {
  const std::string_view file = placed_ ? std::string_view(file_) : location_.file_name();
  if (file.empty()) return {};
  const auto line = placed_ ? line_ : location_.line();
  const auto column = placed_ ? column_ : location_.column();
  return std::string(file) + ":" + std::to_string(line) + ":" + std::to_string(column);
}

void raise_failure(std::string message, std::source_location location) {
  message += detail::context_lines();
  raise_failure_value(FailureValue::from_text(std::move(message)), location);
}

void raise_failure_value(FailureValue value, std::source_location location) {
  // The report is written before unwinding, so it lands after what the test printed; a collected
  // failure is not reported at all.
  runtime::report_unless_collected(value, location);
  throw Failure(std::move(value), location);
}

}  // namespace vesk
