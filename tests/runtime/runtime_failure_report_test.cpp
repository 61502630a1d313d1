// The failure report's text, where it goes, and the thread names it shows.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <source_location>
#include <string>
#include <thread>

#include <vesk/test.hpp>
#include <vesk/thread.hpp>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/failure_report.hpp"
#include "runtime/failure/thread_identity.hpp"

namespace failure_report {
namespace {

using namespace vesk;
using vesk::runtime::CaptureBuffer;

// The first report of the process carries the backtrace note (checked in its own executable);
// writing one up front keeps every report here free of it. Made while the program starts, before
// any test's thread runs, as the variable belongs to the process.
const bool note_consumed = [] {
  unsetenv("VESK_BACKTRACE");
  const auto previous = vesk::runtime::set_thread_capture(std::make_shared<CaptureBuffer>());
  vesk::runtime::write_failure_report(FailureValue::from_text("warm-up"),
                                      std::source_location::current());
  vesk::runtime::set_thread_capture(previous);
  return true;
}();

std::string tid() {
  return std::to_string(vesk::runtime::current_os_thread_id());
}

std::string header(std::string_view name, std::string_view id, const std::source_location& at) {
  return "\nthread '" + std::string(name) + "' (" + std::string(id) + ") panicked at " +
         at.file_name() + ":" + std::to_string(at.line()) + ":" + std::to_string(at.column()) +
         ":\n";
}

// What `body` wrote into a fresh capture buffer, on a thread the runtime did not name (a test's
// own thread carries the test's name), and that thread's id.
struct Captured {
  std::string text;
  std::string id;
};

template <class Body>
Captured captured_on_an_unnamed_thread(Body body) {
  Captured seen;
  std::thread([&] {
    seen.id = tid();
    const auto buffer = std::make_shared<CaptureBuffer>();
    const auto previous = vesk::runtime::set_thread_capture(buffer);
    body();
    vesk::runtime::set_thread_capture(previous);
    seen.text = buffer->contents();
  }).join();
  return seen;
}

VESK_TEST(raising_writes_the_report_after_what_the_thread_printed) {
  VESK_CHECK(note_consumed);
  const auto location = std::source_location::current();
  std::string message;
  std::uint_least32_t line = 0;
  const Captured seen = captured_on_an_unnamed_thread([&] {
    vesk::runtime::write_standard(vesk::runtime::StandardStream::Output, "printed first\n");
    try {
      vesk::raise_failure("assertion `left == right` failed\n  left: 1\n right: 2", location);
    } catch (const Failure& failure) {
      message = failure.message();
      line = failure.location().line();
    }
  });
  expect_eq(line, location.line());
  expect_eq(message, "assertion `left == right` failed\n  left: 1\n right: 2");
  expect_eq(seen.text, "printed first\n" + header("<unnamed>", seen.id, location) +
                           "assertion `left == right` failed\n  left: 1\n right: 2\n");
  expect_eq(std::string(location.file_name()), "tests/runtime/runtime_failure_report_test.cpp");
}

// On the test's own thread the report names the test, as the runner named the thread after it.
VESK_TEST(a_tests_thread_is_named_after_the_test) {
  const auto location = std::source_location::current();
  const auto buffer = std::make_shared<CaptureBuffer>();
  const auto previous = vesk::runtime::set_thread_capture(buffer);
  vesk::runtime::write_failure_report(FailureValue::from_text("x"), location);
  vesk::runtime::set_thread_capture(previous);
  expect_eq(
      buffer->contents(),
      header("failure_report::a_tests_thread_is_named_after_the_test", tid(), location) + "x\n");
}

VESK_TEST(a_non_text_value_shows_its_type) {
  const auto location = std::source_location::current();
  bool raised = false;
  const Captured seen = captured_on_an_unnamed_thread([&] {
    try {
      vesk::raise_failure_value(FailureValue::from_type("Widget"), location);
    } catch (const Failure&) {
      raised = true;
    }
  });
  VESK_EXPECT(raised);
  expect_eq(seen.text, header("<unnamed>", seen.id, location) + "failure value of type `Widget`\n");
}

VESK_TEST(an_exception_report_names_the_type) {
  const Captured seen = captured_on_an_unnamed_thread([] {
    vesk::runtime::write_exception_report(FailureValue::from_text("bad input"),
                                          "std::invalid_argument");
  });
  expect_eq(seen.text,
            "\nthread '<unnamed>' (" + seen.id +
                ") panicked with an uncaught exception of type `std::invalid_argument`:\n"
                "bad input\n");
}

VESK_TEST(shows_the_full_name_of_a_spawned_thread) {
  // Longer than the 15 bytes the OS keeps, with a multi-byte character across that limit.
  const std::string name = "tests::caf\xC3\xA9_\xE2\x82\xAC_a_long_test_name";
  const auto location = std::source_location::current();
  std::string text;
  std::string id;
  auto spawned = vesk::spawn_thread(name, [&] {
    id = tid();
    const auto buffer = std::make_shared<CaptureBuffer>();
    const auto previous = vesk::runtime::set_thread_capture(buffer);
    vesk::runtime::write_failure_report(FailureValue::from_text("x"), location);
    vesk::runtime::set_thread_capture(previous);
    text = buffer->contents();
  });
  VESK_CHECK(spawned.thread.has_value());
  VESK_EXPECT(!spawned.thread->join());
  expect_ne(id, tid());
  expect_eq(text, header(name, id, location) + "x\n");
}

// In a process of its own: it points descriptor 2, the process's, at a file.
VESK_TEST(without_capture_it_goes_to_standard_error, vesk::isolated()) {
  char path[] = "/tmp/runtime_report_XXXXXX";
  const int file = mkstemp(path);
  check_ge(file, 0);
  const int saved = dup(2);
  dup2(file, 2);
  const auto location = std::source_location::current();
  const auto previous = vesk::runtime::set_thread_capture(nullptr);
  vesk::runtime::write_failure_report(FailureValue::from_text("to stderr"), location);
  vesk::runtime::set_thread_capture(previous);
  dup2(saved, 2);
  close(saved);

  std::string contents(4096, '\0');
  const ssize_t length = pread(file, contents.data(), contents.size(), 0);
  close(file);
  unlink(path);
  contents.resize(length > 0 ? static_cast<std::size_t>(length) : 0U);
  expect_eq(contents,
            header("failure_report::without_capture_it_goes_to_standard_error", tid(), location) +
                "to stderr\n");
}

}  // namespace
}  // namespace failure_report
