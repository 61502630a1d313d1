// Failures placed by values, as bridges from other assertion libraries report them.
#include "vesk/report_failure.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/failure/debugger_break.hpp"
#include "runtime/failure/expectations.hpp"
#include "runtime/failure/failure_report.hpp"
#include "vesk/context.hpp"
#include "vesk/failure.hpp"
#include "vesk/failure_collector.hpp"

namespace vesk {
namespace {

std::string place_of(std::string_view file, std::uint_least32_t line, std::uint_least32_t column) {
  if (file.empty()) return {};
  return std::string(file) + ":" + std::to_string(line) + ":" + std::to_string(column);
}

// Nothing outside a test would count the failure, and a bridge may call from a destructor (a
// mock's, at exit) where a throw would end the process with less said: it ends here, saying why.
[[noreturn]] void abort_outside_tests(const FailureValue& value, std::string_view file,
                                      std::uint_least32_t line, std::uint_least32_t column) {
  runtime::write_failure_report_at(value, file, line, column);
  constexpr std::string_view note =
      "fatal runtime error: a failure was reported outside any test, aborting\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, note.data(), note.size());
  std::abort();
}

}  // namespace

void report_failure_at(std::string_view file, std::uint_least32_t line, std::string_view message,
                       std::uint_least32_t column) {
  std::string text(message);
  text += detail::context_lines();
  if (detail::collect_failure(text)) return;
  const std::shared_ptr<runtime::ExpectationRecord> record = runtime::current_expectations();
  const FailureValue value = FailureValue::from_text(text);
  if (!record) abort_outside_tests(value, file, line, column);
  runtime::write_failure_report_at(value, file, line, column);
  record->add(place_of(file, line, column), text);
  runtime::break_at_failure();
}

void raise_failure_at(std::string_view file, std::uint_least32_t line, std::string_view message,
                      std::uint_least32_t column) {
  std::string text(message);
  text += detail::context_lines();
  FailureValue value = FailureValue::from_text(text);
  if (!detail::collect_failure(text)) {
    if (!runtime::current_expectations()) abort_outside_tests(value, file, line, column);
    runtime::write_failure_report_at(value, file, line, column);
    runtime::break_at_failure();
  }
  throw Failure(std::move(value), std::string(file), line, column);
}

}  // namespace vesk
