// The report written at the moment a failure is raised, before it unwinds.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "runtime/failure/backtrace.hpp"
#include "runtime/failure/raise.hpp"
#include "vesk/failure_value.hpp"

namespace vesk::runtime {

/// "\nthread 'NAME' (TID)": how every report about the calling thread begins.
[[nodiscard]] std::string report_heading();

/// Writes the failure report of the calling thread: into its capture buffer when capture is on,
/// else to standard error. The first report of the process ends with the backtrace note.
void write_failure_report(const FailureValue& value, const std::source_location& location);

/// As write_failure_report, unless a FailureCollector of the calling thread takes the failure.
void report_unless_collected(const FailureValue& value, const std::source_location& location);

/// As write_failure_report, for a failure that is located by a file and position given as values
/// (a failure a test returned instead of raising is located at the test function).
void write_failure_report_at(const FailureValue& value, std::string_view file, std::uint64_t line,
                             std::uint64_t column);

/// Writes the report of a plain C++ exception that ended a test body, which has no known source
/// location: "panicked with an uncaught exception of type `type_name`:" and the message.
void write_exception_report(const FailureValue& value, std::string_view type_name);

/// Calls `function(context)`; a short backtrace ends at this frame, hiding the frames that led
/// to it (process start-up, thread start, the runner).
void call_with_backtrace_boundary(void (*function)(void*), void* context);

/// Calls `body` through call_with_backtrace_boundary.
template <class Body>
void with_backtrace_boundary(Body& body) {
  call_with_backtrace_boundary([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

}  // namespace vesk::runtime
