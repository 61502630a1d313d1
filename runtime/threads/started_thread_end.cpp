#include "runtime/threads/started_thread_end.hpp"

#include <memory>
#include <string>

#include "runtime/failure/expectations.hpp"
#include "runtime/failure/failure_report.hpp"
#include "runtime/failure/skip_signal.hpp"
#include "vesk/exception_value.hpp"
#include "vesk/failure.hpp"
#include "vesk/quoted_text.hpp"

namespace vesk::runtime {
namespace {

// The exception in flight, reported (unless its raise was) and counted in `record`.
void count_in_flight(ExpectationRecord& record) {
  try {
    throw;
  } catch (const Failure& failure) {
    record.add_thread_ending(failure.place(), failure.message());
  } catch (const detail::Skip& skip) {
    const std::string message =
        "vesk::skip(" + quoted_text(skip.reason()) +
        ") was called on a thread the test started; only the test's own thread can skip it";
    write_failure_report_at(FailureValue::from_text(message), "", 0, 0);
    record.add_thread_ending({}, message);
  } catch (...) {
    const CaughtException caught = describe_current_exception();
    write_exception_report(caught.value, caught.type_name);
    std::string message = "it threw " + caught.type_name;
    if (caught.value.text) message += ": " + quoted_text(*caught.value.text);
    record.add_thread_ending({}, message);
  }
}

}  // namespace

bool started_by_a_test() noexcept {
  return current_expectations() != nullptr;
}

bool count_thread_ending_for_test() noexcept {
  const std::shared_ptr<ExpectationRecord> record = current_expectations();
  if (!record) return false;
  try {
    count_in_flight(*record);
  } catch (...) {  // Out of memory for the text: the thread still ends here, and the run goes on.
  }
  return true;
}

}  // namespace vesk::runtime
