// The backtrace note belongs to the process: only its very first failure report carries it. Kept
// alone in its executable so that no other test's failure comes first.
#include <cstdlib>
#include <memory>
#include <source_location>
#include <string>

#include <gtest/gtest.h>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/thread_identity.hpp"
#include "vesk/failure.hpp"
#include "vesk/thread.hpp"

namespace {

using vesk::Failure;
using vesk::runtime::CaptureBuffer;

TEST(FirstFailureReport, OnlyTheFirstReportOfTheProcessCarriesTheNote) {
  unsetenv("VESK_BACKTRACE");
  const auto buffer = std::make_shared<CaptureBuffer>();
  const auto previous = vesk::runtime::set_thread_capture(buffer);
  const auto location = std::source_location::current();
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(vesk::raise_failure("report " + std::to_string(i), location), Failure);
  }
  vesk::runtime::set_thread_capture(previous);

  const std::string start =
      "\nthread '<unnamed>' (" + std::to_string(vesk::runtime::current_os_thread_id()) +
      ") panicked at tests/runtime/runtime_first_report_test.cpp:" +
      std::to_string(location.line()) + ":" + std::to_string(location.column()) + ":\n";
  EXPECT_EQ(buffer->contents(),
            start +
                "report 0\nnote: run with `VESK_BACKTRACE=1` environment variable to display a "
                "backtrace\n" +
                start + "report 1\n");
}

}  // namespace
