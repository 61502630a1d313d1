// A failure collector takes what the checks and expectations of its own thread report, and
// nothing of what other threads report; once it ends, failures are reported as before.
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vesk/failure.hpp>
#include <vesk/failure_collector.hpp>
#include <vesk/failure_value.hpp>
#include <vesk/test.hpp>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/expectations.hpp"

namespace failure_collector {
namespace {

using namespace vesk;
using namespace vesk::runtime;

using Messages = std::vector<std::string>;

// What a piece of code leaves while it runs in a test's expectation scope of its own with a
// capture buffer of its own: the scope's failure message and the reports written.
struct Reported {
  std::optional<std::string> summary;
  std::string output;
};

template <class Body>
Reported reported(Body body) {
  const auto buffer = std::make_shared<CaptureBuffer>();
  const CaptureHandle previous = set_thread_capture(buffer);
  Reported seen;
  {
    const ExpectationScope scope;
    body();
    seen.summary = scope.summary();
  }
  set_thread_capture(previous);
  seen.output = buffer->contents();
  return seen;
}

VESK_TEST(collects_checks_and_expectations_in_order_instead_of_reporting_them) {
  Messages messages;
  bool raised = false;
  bool went_on = false;
  const Reported seen = reported([&] {
    const FailureCollector collector;
    const auto note = context("row ", 2);
    expect_eq(1, 2);
    VESK_EXPECT(3 < 2);
    went_on = true;
    try {
      check_contains("abc", "z", "searched");
    } catch (const Failure& failure) {
      raised = failure.message() == collector.messages().back();
    }
    messages = collector.messages();
  });
  check_eq(messages, Messages{
                         "assertion `left == right` failed\n  left: 1\n right: 2\ncontext: row 2",
                         "assertion failed: 3 < 2\n with expansion: 3 < 2\ncontext: row 2",
                         "assertion `text contains part` failed: searched\n text: \"abc\"\n part: "
                         "\"z\"\ncontext: row 2",
                     });
  // A failed expectation returns; a failed check still ends what called it, with the failure
  // whose message was collected.
  VESK_EXPECT(went_on);
  VESK_EXPECT(raised);
  // Nothing counted for the test and no report was written.
  expect_eq(seen.summary, std::nullopt);
  expect_eq(seen.output, "");
}

VESK_TEST(a_failure_raised_with_a_value_is_collected_by_its_message) {
  Messages messages;
  {
    const FailureCollector collector;
    expect_throws<Failure>([] { raise_failure_value(FailureValue::from_type("Widget")); });
    messages = collector.messages();
  }
  expect_eq(messages, Messages{"failure value of type `Widget`"});
}

VESK_TEST(the_innermost_collector_collects_and_reporting_resumes_after_the_outermost) {
  Messages outer_messages;
  Messages inner_messages;
  const Reported seen = reported([&] {
    {
      const FailureCollector outer;
      expect_eq(1, 2);
      {
        const FailureCollector inner;
        expect_eq(3, 4);
        inner_messages = inner.messages();
      }
      expect_eq(5, 6);
      outer_messages = outer.messages();
    }
    expect_eq(7, 8);
  });
  expect_eq(inner_messages, Messages{"assertion `left == right` failed\n  left: 3\n right: 4"});
  expect_eq(outer_messages, (Messages{"assertion `left == right` failed\n  left: 1\n right: 2",
                                      "assertion `left == right` failed\n  left: 5\n right: 6"}));
  check_ne(seen.summary, std::nullopt);
  expect_contains(*seen.summary, "1 expectation failed at ");
  expect_contains(*seen.summary, "\nassertion `left == right` failed\n  left: 7\n right: 8");
  expect_contains(seen.output, "left: 7\n right: 8\n");
  expect_eq(seen.output.find("left: 1\n"), std::string::npos);
}

// A thread the collecting thread starts reports to the test, as it would without the collector.
VESK_TEST(threads_other_than_the_collecting_one_report_as_usual) {
  Messages messages;
  const Reported seen = reported([&] {
    const FailureCollector collector;
    std::thread([] { expect_eq(1, 2); }).join();
    messages = collector.messages();
  });
  expect_eq(messages, Messages{});
  check_ne(seen.summary, std::nullopt);
  expect_contains(*seen.summary, "1 expectation failed at ");
}

// Each thread has its collector to itself: collecting on many threads at once mixes nothing.
VESK_TEST(collectors_on_threads_running_together_keep_their_own_failures) {
  constexpr int threads = 8;
  constexpr int failures = 200;
  std::vector<Messages> collected(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([t, &into = collected[static_cast<std::size_t>(t)]] {
      const FailureCollector collector;
      for (int i = 0; i < failures; ++i) {
        try {
          check_eq(t, -1);
        } catch (const Failure&) {
        }
        expect_eq(i, -1);
      }
      into = collector.messages();
    });
  }
  for (std::thread& thread : running) thread.join();
  for (int t = 0; t < threads; ++t) {
    const auto note = context("thread ", t);
    const Messages& messages = collected[static_cast<std::size_t>(t)];
    check_eq(messages.size(), std::size_t{2 * failures});
    expect_eq(messages.front(),
              "assertion `left == right` failed\n  left: " + std::to_string(t) + "\n right: -1");
    expect_eq(messages.back(), "assertion `left == right` failed\n  left: " +
                                   std::to_string(failures - 1) + "\n right: -1");
  }
}

}  // namespace
}  // namespace failure_collector
