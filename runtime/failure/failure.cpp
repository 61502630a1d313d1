#include "vesk/failure.hpp"

#include "runtime/failure/failure_report.hpp"
#include "vesk/context.hpp"

namespace vesk {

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
