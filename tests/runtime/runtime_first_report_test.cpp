// The backtrace note belongs to the process: only its very first failure report carries it. Kept
// alone in its executable so that no other test's failure comes first.
#include <cstdlib>
#include <memory>
#include <source_location>
#include <string>

#include <vesk/failure.hpp>
#include <vesk/test.hpp>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/thread_identity.hpp"

namespace first_report {
namespace {

using namespace vesk;
using vesk::runtime::CaptureBuffer;

// Unset while the program starts, before any thread may read the environment.
const bool backtrace_unset = [] {
  unsetenv("VESK_BACKTRACE");
  return true;
}();

VESK_TEST(only_the_first_report_of_the_process_carries_the_note) {
  VESK_CHECK(backtrace_unset);
  const auto buffer = std::make_shared<CaptureBuffer>();
  const auto previous = vesk::runtime::set_thread_capture(buffer);
  const auto location = std::source_location::current();
  int raised = 0;
  for (int i = 0; i < 2; ++i) {
    try {
      vesk::raise_failure("report " + std::to_string(i), location);
    } catch (const Failure&) {
      ++raised;
    }
  }
  vesk::runtime::set_thread_capture(previous);

  expect_eq(raised, 2);
  const std::string start =
      "\nthread 'first_report::only_the_first_report_of_the_process_carries_the_note' (" +
      std::to_string(vesk::runtime::current_os_thread_id()) +
      ") panicked at tests/runtime/runtime_first_report_test.cpp:" +
      std::to_string(location.line()) + ":" + std::to_string(location.column()) + ":\n";
  expect_eq(buffer->contents(),
            start +
                "report 0\nnote: run with `VESK_BACKTRACE=1` environment variable to display a "
                "backtrace\n" +
                start + "report 1\n");
}

}  // namespace
}  // namespace first_report
