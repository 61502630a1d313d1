// Reporting a failure at a place given as values: for bridges from other assertion libraries,
// whose failures arrive with a file name and a line but no std::source_location.
//
//     // In another library's failure callback:
//     if (fatal) vesk::raise_failure_at(file, line, text);
//     vesk::report_failure_at(file, line, text);
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk {

/// Records a failed expectation with `message` at `file`:`line`:`column` (0: the column is not
/// known) for the test the calling thread works for, as vesk::add_failure does at its caller:
/// the report is written, the caller goes on and the test fails when it ends. An empty `file`
/// reports a failure that has no place (its report names none). A FailureCollector of the calling
/// thread takes it instead. Outside any test (and any collector) nothing would count it, and the
/// caller may be a destructor that must not throw: the report is written to standard error with
/// a line saying so, and the process aborts.
void report_failure_at(std::string_view file, std::uint_least32_t line, std::string_view message,
                       std::uint_least32_t column = 0);

/// As report_failure_at, as a failed check: a vesk::Failure carrying `message` and the place is
/// thrown, which ends the test (or what a collector guards). Outside any test and collector it
/// aborts as report_failure_at does.
[[noreturn]] void raise_failure_at(std::string_view file, std::uint_least32_t line,
                                   std::string_view message, std::uint_least32_t column = 0);

}  // namespace vesk
