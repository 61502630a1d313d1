// The failure report's text, where it goes, and the thread names it shows.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <source_location>
#include <string>

#include <gtest/gtest.h>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/failure_report.hpp"
#include "runtime/failure/thread_identity.hpp"
#include "vesk/failure.hpp"
#include "vesk/thread.hpp"

namespace {

using vesk::Failure;
using vesk::FailureValue;
using vesk::runtime::CaptureBuffer;

// The first report of the process carries the backtrace note (checked in its own executable);
// writing one up front keeps every report here free of it.
class NoteConsumed : public testing::Environment {
 public:
  void SetUp() override {
    unsetenv("VESK_BACKTRACE");
    const auto previous = vesk::runtime::set_thread_capture(std::make_shared<CaptureBuffer>());
    vesk::runtime::write_failure_report(FailureValue::from_text("warm-up"),
                                        std::source_location::current());
    vesk::runtime::set_thread_capture(previous);
  }
};
const auto* const note_consumed = testing::AddGlobalTestEnvironment(new NoteConsumed);

std::string tid() {
  return std::to_string(vesk::runtime::current_os_thread_id());
}

std::string header(std::string_view name, std::string_view id, const std::source_location& at) {
  return "\nthread '" + std::string(name) + "' (" + std::string(id) + ") panicked at " +
         at.file_name() + ":" + std::to_string(at.line()) + ":" + std::to_string(at.column()) +
         ":\n";
}

// Runs `body` with a fresh capture buffer on the calling thread and returns what it captured.
template <class Body>
std::string captured(Body body) {
  const auto buffer = std::make_shared<CaptureBuffer>();
  const auto previous = vesk::runtime::set_thread_capture(buffer);
  body();
  vesk::runtime::set_thread_capture(previous);
  return buffer->contents();
}

TEST(FailureReport, RaisingWritesTheReportAfterWhatTheThreadPrinted) {
  const auto location = std::source_location::current();
  std::string message;
  const std::string text = captured([&] {
    vesk::runtime::write_standard(vesk::runtime::StandardStream::Output, "printed first\n");
    try {
      vesk::raise_failure("assertion `left == right` failed\n  left: 1\n right: 2", location);
    } catch (const Failure& failure) {
      message = failure.message();
      EXPECT_EQ(failure.location().line(), location.line());
    }
  });
  EXPECT_EQ(message, "assertion `left == right` failed\n  left: 1\n right: 2");
  EXPECT_EQ(text, "printed first\n" + header("<unnamed>", tid(), location) +
                      "assertion `left == right` failed\n  left: 1\n right: 2\n");
  EXPECT_EQ(std::string(location.file_name()), "tests/runtime/runtime_failure_report_test.cpp");
}

TEST(FailureReport, NonTextValueShowsItsType) {
  const auto location = std::source_location::current();
  const std::string text = captured([&] {
    EXPECT_THROW(vesk::raise_failure_value(FailureValue::from_type("Widget"), location), Failure);
  });
  EXPECT_EQ(text, header("<unnamed>", tid(), location) + "failure value of type `Widget`\n");
}

TEST(FailureReport, ExceptionReportNamesTheType) {
  const std::string text = captured([] {
    vesk::runtime::write_exception_report(FailureValue::from_text("bad input"),
                                          "std::invalid_argument");
  });
  EXPECT_EQ(text, "\nthread '<unnamed>' (" + tid() +
                      ") panicked with an uncaught exception of type `std::invalid_argument`:\n"
                      "bad input\n");
}

TEST(FailureReport, ShowsTheFullNameOfASpawnedThread) {
  // Longer than the 15 bytes the OS keeps, with a multi-byte character across that limit.
  const std::string name = "tests::caf\xC3\xA9_\xE2\x82\xAC_a_long_test_name";
  const auto location = std::source_location::current();
  std::string text;
  std::string id;
  auto spawned = vesk::spawn_thread(name, [&] {
    id = tid();
    text = captured(
        [&] { vesk::runtime::write_failure_report(FailureValue::from_text("x"), location); });
  });
  ASSERT_TRUE(spawned.thread);
  EXPECT_FALSE(spawned.thread->join());
  EXPECT_NE(id, tid());
  EXPECT_EQ(text, header(name, id, location) + "x\n");
}

TEST(FailureReport, WithoutCaptureGoesToStandardError) {
  char path[] = "/tmp/runtime_report_XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  const int saved = dup(2);
  dup2(file, 2);
  const auto location = std::source_location::current();
  vesk::runtime::set_thread_capture(nullptr);
  vesk::runtime::write_failure_report(FailureValue::from_text("to stderr"), location);
  dup2(saved, 2);
  close(saved);

  std::string contents(4096, '\0');
  const ssize_t length = pread(file, contents.data(), contents.size(), 0);
  close(file);
  unlink(path);
  contents.resize(length > 0 ? static_cast<std::size_t>(length) : 0U);
  EXPECT_EQ(contents, header("<unnamed>", tid(), location) + "to stderr\n");
}

}  // namespace
