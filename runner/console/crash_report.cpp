#include "runner/console/crash_report.hpp"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <memory>

#include "runner/control/deadlines.hpp"
#include "runner/control/running_tests.hpp"
#include "runtime/capture/held_output.hpp"
#include "runtime/failure/thread_backtrace.hpp"
#include "runtime/failure/thread_identity.hpp"
#include "runtime/process/fatal_signals.hpp"
#include "runtime/threads/test_dirs.hpp"
#include "vesk/thread.hpp"

namespace vesk::runner {
namespace {

using Clock = std::chrono::steady_clock;

// Who may touch the formatter and the tally: RunNone (nothing to report), RunIdle (no report
// operation in progress), RunBusy (the runner's thread is in one), RunCrashing (the crash path
// has taken over for good).
enum State : int { RunNone, RunIdle, RunBusy, RunCrashing };

// Room for the running tests' output, shared out equally among the slots.
constexpr std::size_t output_room = 4 * 1024 * 1024;
// How long the crash path waits for a report operation of the runner's thread to end.
constexpr int busy_waits = 5000;
constexpr timespec busy_wait_step{0, 1'000'000};
// How long a timed-out test's thread has to give its backtrace.
constexpr std::chrono::milliseconds backtrace_wait{1000};

/// Fixed-size text for the event line.
class EventText {
 public:
  void append(std::string_view text) noexcept {
    const std::size_t count = std::min(text.size(), sizeof text_ - used_);
    for (std::size_t i = 0; i < count; ++i) text_[used_ + i] = text[i];
    used_ += count;
  }
  template <typename Number>
  void number(Number value, int base = 10) noexcept {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, base);
    static_cast<void>(error);  // 24 characters hold every 64-bit value.
    append({digits, static_cast<std::size_t>(end - digits)});
  }
  [[nodiscard]] std::string_view text() const noexcept { return {text_, used_}; }

 private:
  char text_[1024];
  std::size_t used_ = 0;
};

/// What the reports say of a test past its hard timeout, set just before the end.
struct TimedOut {
  TimeoutText line{std::chrono::nanoseconds(0)};
  EventText others;  ///< "test 'NAME' timed out after 5 seconds".
  std::string_view backtrace;
};

struct Watch {
  ReportFormatter* formatter = nullptr;
  const RunTally* tally = nullptr;
  Clock::time_point start;
  std::uint64_t runner_thread = 0;
  std::unique_ptr<CrashedTest[]> running;
  std::size_t capacity = 0;
  std::unique_ptr<char[]> output;
  TimedOut timed_out;
};

std::atomic<int> state{RunNone};
Watch watch;

[[noreturn]] void stop_for_good() noexcept {
  for (;;) pause();
}

enum class TakeOver { NoRun, Taken, RunnerBusy };

TakeOver take_over(std::uint64_t thread_id) noexcept {
  for (int waited = 0;; ++waited) {
    int seen = state.load(std::memory_order_acquire);
    if (seen == RunNone) return TakeOver::NoRun;
    if (seen == RunIdle &&
        state.compare_exchange_strong(seen, RunCrashing, std::memory_order_acq_rel)) {
      return TakeOver::Taken;
    }
    // The runner's own thread failed inside a report operation: its state is half-written.
    if (seen == RunBusy && thread_id == watch.runner_thread) return TakeOver::RunnerBusy;
    if (waited >= busy_waits) {
      // The runner's thread is stuck (a write that never returns): report all the same.
      state.store(RunCrashing, std::memory_order_release);
      return TakeOver::Taken;
    }
    nanosleep(&busy_wait_step, nullptr);
  }
}

void describe(EventText& text, const runtime::FatalEvent& event) noexcept {
  using Kind = runtime::FatalEvent::Kind;
  text.append("thread '");
  text.append(event.thread_name);
  text.append("' (");
  text.number(event.thread_id);
  text.append(") ");
  switch (event.kind) {
    case Kind::StackOverflow:
      text.append("has overflowed its stack");
      return;
    case Kind::Signal:
      text.append("was killed by signal ");
      text.append(runtime::fatal_signal_name(event.signal));
      if (event.has_address) {
        text.append(" (address 0x");
        text.number(event.address, 16);
        text.append(")");
      }
      return;
    case Kind::Exit:
      text.append("called exit with status ");
      text.number(event.status);
      return;
    case Kind::QuickExit:
      text.append("called quick_exit with status ");
      text.number(event.status);
      return;
    case Kind::Exec:
      text.append("called exec to run ");
      text.append(event.program != nullptr ? event.program : "a program");
      return;
    case Kind::Sanitizer:
      text.append("was stopped by the sanitizer, which reported an error and ended the run");
      return;
    case Kind::Stop:
    case Kind::Timeout:
      return;  // Not a thread's doing: see describe_run_end.
  }
}

// The event line and the other running tests' line (empty: the event line) of `event`.
void describe_run_end(EventText& text, EventText& others, const runtime::FatalEvent& event) {
  using Kind = runtime::FatalEvent::Kind;
  if (event.kind == Kind::Stop) {
    others.append("the run was ended by signal ");
    others.append(runtime::fatal_signal_name(event.signal));
    text.append(others.text());
  } else if (event.kind == Kind::Timeout) {
    text.append(watch.timed_out.line.text());
    others.append(watch.timed_out.others.text());
  } else {
    describe(text, event);
  }
}

struct Collected {
  const runtime::FatalEvent* event;
  std::size_t count = 0;
  std::size_t room_per_test = 0;
};

struct OutputCopy {
  char* at;
  std::size_t room;
  std::size_t used = 0;
};

void copy_chunk(void* context, std::string_view bytes) {
  auto& copy = *static_cast<OutputCopy*>(context);
  const std::size_t count = std::min(bytes.size(), copy.room - copy.used);
  for (std::size_t i = 0; i < count; ++i) copy.at[copy.used + i] = bytes[i];
  copy.used += count;
}

void collect(void* context, const running_tests::Slot& slot) {
  auto& collected = *static_cast<Collected*>(context);
  if (collected.count >= watch.capacity || !slot.desc.is_set()) return;
  CrashedTest& test = watch.running[collected.count];
  const runtime::FatalEvent& event = *collected.event;
  const runtime::CaptureBuffer* const capture =
      slot.state.load(std::memory_order_acquire) == running_tests::Slot::Running
          ? slot.capture.get()
          : nullptr;
  test.desc = slot.desc;
  test.kept_directory = runtime::kept_temporary_directory(slot.desc.name());
  // A stop from outside comes on whichever thread the system picks: no test caused it.
  test.cause = event.kind != runtime::FatalEvent::Kind::Stop &&
               ((capture != nullptr && capture == event.capture) ||
                (event.thread_handle != 0 &&
                 slot.thread_handle.load(std::memory_order_relaxed) == event.thread_handle));
  // A timed-out test's backtrace follows its output; room is kept for it.
  const std::string_view note = test.cause && event.kind == runtime::FatalEvent::Kind::Timeout
                                    ? watch.timed_out.backtrace
                                    : std::string_view();
  const std::size_t room = collected.room_per_test;
  OutputCopy copy{watch.output.get() + collected.count * room,
                  room > note.size() ? room - note.size() : 0};
  if (capture != nullptr) capture->for_each_chunk_unlocked(&copy_chunk, &copy);
  copy.room = room;
  copy_chunk(&copy, note);
  test.output = {copy.at, copy.used};
  ++collected.count;
}

void write_log_lines(const CrashReport& report) noexcept {
  if (!watch.tally->log_sink) return;
  RawWriter log(watch.tally->log_sink->raw_target().fd);
  for (const CrashedTest& test : report.running) {
    log.append("failed ");
    log.append(test.desc.name());
    log.append(test.desc.repeat_suffix().view());
    log.append("\n");
  }
}

runtime::HookOutcome complete_reports(const runtime::FatalEvent& event) noexcept {
  switch (take_over(event.thread_id)) {
    case TakeOver::NoRun:
      return runtime::HookOutcome::NoRun;
    case TakeOver::RunnerBusy:
      // A stop waits for the operation to end; a fault there leaves nothing to complete.
      return event.kind == runtime::FatalEvent::Kind::Stop ? runtime::HookOutcome::Deferred
                                                           : runtime::HookOutcome::Reported;
    case TakeOver::Taken:
      break;
  }
  // Output threads held back (without capture) comes before the lines that end the run.
  runtime::write_held_output_unlocked();
  Collected collected{&event, 0, output_room / std::max<std::size_t>(watch.capacity, 1)};
  running_tests::for_each(&collect, &collected);
  EventText text;
  EventText others;
  describe_run_end(text, others, event);

  const RunTally& tally = *watch.tally;
  const std::uint64_t done =
      tally.passed + tally.failed + tally.ignored + tally.measured + tally.flaky;
  const std::uint64_t started = done + collected.count;
  CrashReport report;
  report.running = {watch.running.get(), collected.count};
  report.event = text.text();
  report.others = others.text();
  if (event.kind == runtime::FatalEvent::Kind::Timeout) report.cause_type = "timeout";
  report.not_run = tally.total > started ? tally.total - started : 0;
  report.elapsed = Clock::now() - watch.start;
  write_log_lines(report);
  watch.formatter->write_crash_report(report, tally);
  return runtime::HookOutcome::Reported;
}

struct FoundSlot {
  std::uint64_t run_index;
  std::uintptr_t thread_handle = 0;
  const runtime::CaptureBuffer* capture = nullptr;
};

void find_slot(void* context, const running_tests::Slot& slot) {
  auto& found = *static_cast<FoundSlot*>(context);
  if (slot.run_index != found.run_index ||
      slot.state.load(std::memory_order_acquire) != running_tests::Slot::Running) {
    return;
  }
  found.thread_handle = slot.thread_handle.load(std::memory_order_relaxed);
  found.capture = slot.capture.get();
}

}  // namespace

CrashScope::CrashScope(ReportFormatter& formatter, const RunTally& tally, std::size_t capacity) {
  running_tests::open(capacity);
  watch.formatter = &formatter;
  watch.tally = &tally;
  watch.start = Clock::now();
  watch.runner_thread = runtime::current_os_thread_id();
  watch.running = std::make_unique<CrashedTest[]>(capacity);
  watch.capacity = capacity;
  watch.output = std::make_unique_for_overwrite<char[]>(output_room);
  state.store(RunIdle, std::memory_order_release);
  runtime::set_fatal_hook(&complete_reports);
}

void end_run_by_timeout(const event::TestTimedOut& timed_out) {
  FoundSlot found{timed_out.run_index};
  running_tests::for_each(&find_slot, &found);
  TimedOut& texts = watch.timed_out;
  texts.line = TimeoutText(timed_out.limit);
  texts.others.append("test '");
  texts.others.append(timed_out.desc.name());
  texts.others.append(timed_out.desc.repeat_suffix().view());
  texts.others.append("' ");
  texts.others.append(texts.line.text().substr(std::string_view("test ").size()));
  texts.backtrace = runtime::backtrace_of_thread(found.thread_handle, backtrace_wait);
  runtime::FatalEvent event;
  event.kind = runtime::FatalEvent::Kind::Timeout;
  event.thread_id = runtime::current_os_thread_id();
  event.thread_handle = found.thread_handle;
  event.capture = found.capture;
  runtime::end_process_after(event);
}

CrashScope::~CrashScope() {
  int seen = RunIdle;
  if (!state.compare_exchange_strong(seen, RunNone, std::memory_order_acq_rel) &&
      seen == RunCrashing) {
    stop_for_good();
  }
  runtime::set_fatal_hook(nullptr);
  running_tests::close();
}

CrashScope::Busy::Busy(bool last_operation) noexcept : last(last_operation) {
  int seen = RunIdle;
  if (!state.compare_exchange_strong(seen, RunBusy, std::memory_order_acq_rel)) stop_for_good();
}

CrashScope::Busy::~Busy() {
  int seen = RunBusy;
  if (!state.compare_exchange_strong(seen, last ? RunNone : RunIdle, std::memory_order_acq_rel)) {
    stop_for_good();
  }
  // A stop came in the middle of the operation: now it can be reported.
  if (runtime::deferred_stop_signal() != 0) runtime::complete_deferred_stop();
}

}  // namespace vesk::runner
