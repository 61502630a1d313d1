// The child's side of an isolated test or a death check: the executable started again runs one
// test, by its exact name, the way a run in one process runs it (a thread of its own, the
// classification of its outcome), with its standard streams writing straight to descriptors 1
// and 2, which the runner reads as the test's output. It then sends its completion, or, when
// the process ends first, a line naming what ended it.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <variant>

#include "runner/control/isolation.hpp"
#include "runner/control/running_tests.hpp"
#include "runtime/capture/capture.hpp"
#include "runtime/failure/return_addresses.hpp"
#include "runtime/process/child_protocol.hpp"
#include "runtime/process/death_checks.hpp"
#include "runtime/process/fatal_signals.hpp"
#include "runtime/process/sent_addresses.hpp"
#include "vesk/process.hpp"

namespace vesk::runner {
namespace {

using namespace isolation_detail;

constexpr int failure_status = 101;

/// Fixed-size text, for the end hook (no allocation there).
class EndText {
 public:
  void append(std::string_view text) noexcept {
    for (const char c : text) {
      if (used_ < sizeof text_) text_[used_++] = c;
    }
  }
  void number(int value) noexcept {
    char digits[16];
    std::size_t count = 0;
    unsigned magnitude =
        value < 0 ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) append("-");
    while (count != 0) append({&digits[--count], 1});
  }
  [[nodiscard]] std::string_view text() const noexcept { return {text_, used_}; }

 private:
  char text_[512];
  std::size_t used_ = 0;
};

// The process is ending before the test completed: the runner learns how. A signal it sees for
// itself; an exit or an exec of the test's process ends it with status 101 afterwards, as in a
// run in one process.
runtime::HookOutcome send_end(const runtime::FatalEvent& event) noexcept {
  using Kind = runtime::FatalEvent::Kind;
  EndText text;
  text.append("process of the test ");
  switch (event.kind) {
    // A signal, a stop from outside (the runner ending the process at its timeout) and a timeout
    // (never armed in a child) end the process as they would; the runner sees how.
    case Kind::Signal:
    case Kind::Stop:
    case Kind::Timeout:
    case Kind::Sanitizer:  // Its report is in the test's output, its status the process's.
      return runtime::HookOutcome::NoRun;
    case Kind::StackOverflow:
      text.append("overflowed the stack of thread '");
      text.append(event.thread_name);
      text.append("'");
      break;
    case Kind::Exit:
    case Kind::QuickExit:
      text.append(event.kind == Kind::Exit ? "called exit" : "called quick_exit");
      text.append(" with status ");
      text.number(event.status);
      break;
    case Kind::Exec:
      text.append("called exec to run ");
      text.append(event.program != nullptr ? event.program : "a program");
      break;
  }
  runtime::send_child_record(end_record, text.text());
  return runtime::HookOutcome::Reported;
}

// ---- The backtrace the runner asks for at the timeout ----

// The request is for the whole process; the thread it reaches passes it on to the test's thread,
// whose handler takes its own return addresses and sends them, all signal-safe: the runner names
// them. A test's thread that blocks the signal gives none.
std::atomic<std::uintptr_t> test_thread{0};

void find_test_thread(void* context, const running_tests::Slot& slot) {
  *static_cast<std::uintptr_t*>(context) = slot.thread_handle.load(std::memory_order_relaxed);
}

void answer_request(int signal, siginfo_t* /*info*/, void* context) {
  const int saved_errno = errno;
  std::uintptr_t handle = test_thread.load(std::memory_order_relaxed);
  if (handle == 0) {
    running_tests::for_each(&find_test_thread, &handle);
    test_thread.store(handle, std::memory_order_relaxed);
  }
  if (handle != 0 && pthread_equal(pthread_self(), static_cast<pthread_t>(handle)) == 0) {
    pthread_kill(static_cast<pthread_t>(handle), signal);
  } else if (handle != 0) {
    static std::uintptr_t addresses[256];
    static char payload[64 * 1024];
    const std::size_t count = runtime::take_return_addresses(addresses);
    const runtime::ThreadAddresses taken{{addresses, count}, runtime::interrupted_address(context)};
    const std::size_t used = runtime::encode_return_addresses(taken, payload);
    runtime::send_child_record(runtime::backtrace_record, {payload, used});
  }
  errno = saved_errno;
}

void answer_backtrace_requests() {
  runtime::prepare_return_addresses();
  struct sigaction action {};
  action.sa_sigaction = &answer_request;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(runtime::backtrace_request_signal(), &action, nullptr);
}

const RegisteredTest* find_test(std::span<const RegisteredTest* const> tests,
                                std::string_view name) {
  for (const RegisteredTest* test : tests) {
    if (test->desc.name == name) return test;
  }
  return nullptr;
}

TestBody body_as_test(const RegisteredTest& test) {
  if (const auto* bench = std::get_if<BenchFunction>(&test.body)) return BenchAsTest{*bench};
  return test.body;
}

TestCompletion run_one(const RegisteredTest& test, const std::optional<TimeOptions>& time) {
  const LaunchOptions options{true, true, time, IsolationRule::Never, std::nullopt, false};
  CompletionQueue queue;
  TestTask task;
  // The runner decided to run it: an ignored test was asked for.
  task.desc = TestRef(test.desc, false, NameAlignment::Unpadded);
  task.body = body_as_test(test);
  task.options = &options;
  task.queue = &queue;
  launch_test(task);
  TestTask& done = queue.pop();
  TestCompletion completion = std::move(done.completion);
  if (done.has_thread) {
    done.has_thread = false;
    completion.outcome = outcome_after_join(std::move(completion.outcome), done.thread.join());
  }
  return completion;
}

// A message longer than the channel holds keeps its head, and says how much of it was cut.
std::string fitted(std::string message, std::size_t room) {
  if (message.size() <= room) return message;
  const std::size_t cut = message.size() - room + 64;
  message.resize(room - 64);
  return message + "\n[" + std::to_string(cut) + " more bytes of this message were cut]";
}

void send_completion(const TestCompletion& completion) {
  const TestOutcome& outcome = completion.outcome;
  if (outcome.skip_reason) {
    runtime::send_child_record(skip_record,
                               fitted(*outcome.skip_reason, runtime::largest_record_payload() / 2));
  }
  if (outcome.closing_line) {
    runtime::send_child_record(
        closing_record, fitted(*outcome.closing_line, runtime::largest_record_payload() / 2));
  }
  // A list too long for the channel is left out whole: the reports then name no runs.
  if (!outcome.sections.empty()) {
    const std::string sections = sections_text(outcome.sections);
    if (sections.size() <= runtime::largest_record_payload() / 4) {
      runtime::send_child_record(sections_record, sections);
    }
  }
  std::string payload(1, static_cast<char>('0' + static_cast<int>(outcome.kind)));
  payload += ' ';
  payload += completion.duration ? std::to_string(completion.duration->count()) : "-";
  payload += ' ';
  payload += fitted(outcome.message, runtime::largest_record_payload() / 2);
  runtime::send_child_record(completion_record, payload);
}

}  // namespace

std::optional<int> run_as_child(std::span<const RegisteredTest* const> tests) {
  // The request is for the first run of the process only: a run that the test or a death check's
  // callable starts in the child (a test of a runner) is a run of its own, from its arguments.
  static std::atomic<bool> claimed{false};
  const runtime::ChildRequest* const request = runtime::child_request();
  if (request == nullptr || claimed.exchange(true)) return std::nullopt;
  const RegisteredTest* const test = find_test(tests, request->test_name);
  if (test == nullptr) {
    runtime::write_standard(runtime::StandardStream::Error,
                            "error: no test is named `" + request->test_name + "`\n");
    return failure_status;
  }
  const runtime::StandardStreamRouting routing;
  const bool whole_test = request->check_ordinal == 0;
  if (whole_test) {
    runtime::set_fatal_hook(&send_end);
    // The test's slot tells the answering thread which thread is the test's.
    running_tests::open(1);
    answer_backtrace_requests();
  }
  const TestCompletion completion = run_one(*test, settings_from(request->settings));
  if (!whole_test) {
    // The check's callable ends the process; the test ended without reaching it.
    runtime::send_child_record(runtime::check_not_reached_record, {});
    exit_process(failure_status);
  }
  runtime::set_fatal_hook(nullptr);
  send_completion(completion);
  // Threads the test left behind have nothing more to say: the process ends at once.
  exit_process(0);
}

}  // namespace vesk::runner
