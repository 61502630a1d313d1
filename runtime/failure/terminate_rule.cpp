/*
 * Installs a terminate handler for the lifetime of a rule object and puts the earlier one back
 * afterwards. The handler detaches the thread's capture, writes the captured text to descriptor 1,
 * then a report on the pending exception to descriptor 2, and aborts.
 */
#include "runtime/failure/terminate_rule.hpp"

#include <cstdlib>
#include <exception>
#include <string>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/failure_report.hpp"
#include "vesk/exception_value.hpp"
#include "vesk/failure.hpp"

namespace vesk::runtime {

namespace {

// One slot for the whole process, so only one rule may live at a time.
std::terminate_handler previous_handler = nullptr;

std::string terminate_report() {
  std::string text = report_heading() + " ";
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrown only to sort it by type: both catches end here, so nothing escapes the handler.
      std::rethrow_exception(current);
    } catch (const Failure& failure) {
      text += "could not unwind a failure: " + failure.message() + "\n";
    } catch (...) {
      // Must run inside this catch, while the exception is still the current one.
      const CaughtException caught = describe_current_exception();
      text += "terminated with an uncaught exception of type `" + caught.type_name + "`";
      if (caught.value.text) text += ": " + *caught.value.text;
      text += "\n";
    }
  } else {
    text += "called terminate without an active exception\n";
  }
  text += "fatal runtime error: terminate called, aborting\n";
  return text;
}

[[noreturn]] void handle_terminate() {
  const CaptureHandle captured = set_thread_capture(nullptr);
  // Held until the process ends: no other thread's output may follow the captured text.
  detail::standard_streams_lock().lock();
  if (captured) detail::write_all(1, captured->contents());
  detail::write_all(2, terminate_report());
  std::abort();
}

}  // namespace

UncatchableFailureRule::UncatchableFailureRule() {
  previous_handler = std::set_terminate(&handle_terminate);
}

UncatchableFailureRule::~UncatchableFailureRule() {
  std::set_terminate(previous_handler);
}

}  // namespace vesk::runtime
