// Death checks: in the test's process, start the child and judge how it ended; in the child of
// check N, skip the checks before N and run the callable of N, then end.
#include "runtime/process/death_checks.hpp"

#include <atomic>
#include <cstring>
#include <string>

#include "runtime/failure/skip_signal.hpp"
#include "runtime/process/child_protocol.hpp"
#include "runtime/threads/forced_unwind.hpp"
#include "runtime/threads/test_dirs.hpp"
#include "vesk/checks.hpp"
#include "vesk/death_checks.hpp"
#include "vesk/exception_value.hpp"
#include "vesk/failure.hpp"
#include "vesk/process.hpp"
#include "vesk/quoted_text.hpp"

namespace vesk::runtime {
namespace {

thread_local DeathCheckScope* current_scope = nullptr;
std::atomic<bool> in_process{false};

// Records of a check's child: the callable returned, or failed (the payload says how).
constexpr char returned_record = 'R';
constexpr char failed_record = 'F';

VESK_HANDLES_THREAD_END std::string call_callable(const detail::DeathCheck& check) {
  try {
    check.call(check.callable);
    return {};
  } catch (const Failure& failure) {
    return failure.message();
  } catch (const detail::Skip& skip) {
    // The test cannot be skipped from a process that only runs its callable.
    return "it called vesk::skip(" + quoted_text(skip.reason()) + ")";
  } catch (vesk::runtime::ForcedUnwind&) {
    throw;
  } catch (...) {
    if (vesk::runtime::forced_unwinding()) throw;
    const CaughtException caught = describe_current_exception();
    std::string text = "it threw " + caught.type_name;
    if (caught.value.text) text += ": " + quoted_text(*caught.value.text);
    return text;
  }
}

// In the child of this very check: the callable is meant to end the process; if it does not,
// the parent learns what it did instead.
[[noreturn]] void run_in_child(const detail::DeathCheck& check) {
  const std::string failure = call_callable(check);
  if (failure.empty()) {
    send_child_record(returned_record, {});
  } else {
    send_child_record(failed_record, failure.substr(0, largest_record_payload()));
  }
  exit_process(0);
}

// In the test's own process: the callable runs here, and what it did instead of ending the
// process is judged as a child's record of it would be. An end of the process ends the run.
std::string judge_in_process(const detail::DeathCheck& check);

// The child's standard error as far as a report shows it: its head and its tail, however much it
// writes; whether it held the text a check looks for is decided as it streams past.
class Collected {
 public:
  explicit Collected(std::string_view wanted) : wanted_(wanted) {}

  static void receive(void* context, int stream, std::string_view bytes) {
    if (stream == 2) static_cast<Collected*>(context)->add(bytes);
  }

  [[nodiscard]] bool found() const noexcept { return found_ || wanted_.empty(); }
  [[nodiscard]] bool empty() const noexcept { return total_ == 0; }
  /// The kept text, quoted, with how much was cut from its middle.
  [[nodiscard]] std::string quoted() const {
    if (total_ == head_.size() + tail_.size()) return quoted_text(head_ + tail_);
    return quoted_text(head_) + " [" + std::to_string(total_ - head_.size() - tail_.size()) +
           " bytes cut] " + quoted_text(tail_);
  }

 private:
  static constexpr std::size_t kept = 32 * 1024;

  void add(std::string_view bytes) {
    total_ += bytes.size();
    look_for_text(bytes);
    const std::size_t to_head = std::min(bytes.size(), kept - head_.size());
    head_ += bytes.substr(0, to_head);
    bytes.remove_prefix(to_head);
    if (bytes.size() >= kept) {
      tail_.assign(bytes.substr(bytes.size() - kept));
      return;
    }
    tail_ += bytes;
    if (tail_.size() > kept) tail_.erase(0, tail_.size() - kept);
  }

  // Searches the new bytes and the end of the old, so a text that spans two reads is found.
  void look_for_text(std::string_view bytes) {
    if (found_ || wanted_.empty()) return;
    carry_ += bytes;
    found_ = carry_.find(wanted_) != std::string::npos;
    if (carry_.size() >= wanted_.size()) carry_.erase(0, carry_.size() - wanted_.size() + 1);
  }

  std::string_view wanted_;
  std::string head_;
  std::string tail_;
  std::string carry_;
  std::uint64_t total_ = 0;
  bool found_ = false;
};

// What the child did, after "but ".
std::string what_happened(const ChildEnd& end) {
  for (const ChildRecord& record : end.records) {
    if (record.tag == returned_record) return "the callable returned";
    if (record.tag == failed_record) return "the callable failed: " + record.payload;
    if (record.tag == check_not_reached_record) {
      return "the test did not reach the check when it ran again in the child process";
    }
  }
  if (!end.channel_fault.empty()) return "it " + end.channel_fault;
  switch (end.kind) {
    case ChildEnd::Kind::Exited:
      return "it exited with status " + std::to_string(end.status);
    case ChildEnd::Kind::Signalled:
      return "it was killed by signal " + signal_text(end.signal);
    case ChildEnd::Kind::NotStarted:
      break;
  }
  return "it could not be started: " + std::string(std::strerror(end.error));
}

// Ended of its own accord, without a record: by a signal or an exit status.
bool ended_by_itself(const ChildEnd& end) {
  return end.records.empty() && end.channel_fault.empty() &&
         (end.kind == ChildEnd::Kind::Exited || end.kind == ChildEnd::Kind::Signalled);
}

bool died(const ChildEnd& end) {
  return ended_by_itself(end) && (end.kind == ChildEnd::Kind::Signalled || end.status != 0);
}

std::string expected_text(const detail::DeathCheck& check) {
  switch (check.expectation) {
    case detail::DeathExpectation::Exits:
      return "expected the process to exit with status " + std::to_string(check.value);
    case detail::DeathExpectation::KilledBy:
      return "expected the process to be killed by signal " + signal_text(check.value);
    case detail::DeathExpectation::Dies:
      break;
  }
  return "expected the process to die with " + quoted_text(check.error_text) +
         " in its standard error";
}

// The failure text, or empty when the check holds.
std::string judge(const detail::DeathCheck& check, const ChildEnd& end, const Collected& error) {
  const bool by_itself = ended_by_itself(end);
  switch (check.expectation) {
    case detail::DeathExpectation::Exits:
      if (by_itself && end.kind == ChildEnd::Kind::Exited && end.status == check.value) return {};
      break;
    case detail::DeathExpectation::KilledBy:
      if (by_itself && end.kind == ChildEnd::Kind::Signalled && end.signal == check.value) {
        return {};
      }
      break;
    case detail::DeathExpectation::Dies:
      if (!died(end)) break;
      if (error.found()) return {};
      return expected_text(check) + ", but " + what_happened(end) + " and its standard error was " +
             error.quoted();
  }
  std::string text = expected_text(check) + ", but " + what_happened(end);
  // A failed callable's report is in its message already.
  const bool failed = !end.records.empty() && end.records.front().tag == failed_record;
  if (!error.empty() && !failed) text += "\nits standard error: " + error.quoted();
  return text;
}

std::string judge_in_process(const detail::DeathCheck& check) {
  const std::string failure = call_callable(check);
  ChildEnd end;
  end.kind = ChildEnd::Kind::Exited;
  end.records.push_back({failure.empty() ? returned_record : failed_record, failure});
  return judge(check, end, Collected({})) +
         "\nnote: the callable ran in the test's own process (--force-run-in-process, --break)";
}

}  // namespace

void set_death_checks_in_process(bool on) noexcept {
  in_process.store(on, std::memory_order_relaxed);
}

DeathCheckScope::DeathCheckScope(std::string_view test_name) noexcept
    : test_name_(test_name), previous_(current_scope) {
  current_scope = this;
}

DeathCheckScope::~DeathCheckScope() {
  current_scope = previous_;
}

DeathCheckScope* DeathCheckScope::current() noexcept {
  return current_scope;
}

}  // namespace vesk::runtime

namespace vesk::detail {

void run_death_check(const DeathCheck& check, const std::source_location& location) {
  using namespace runtime;
  DeathCheckScope* const scope = DeathCheckScope::current();
  if (scope == nullptr) {
    raise_failure("a death check runs only on the thread of a test the runner started", location);
  }
  const std::uint64_t ordinal = scope->next_ordinal();
  const ChildRequest* const request = child_request();
  if (request != nullptr && request->check_ordinal != 0 &&
      request->test_name == scope->test_name()) {
    if (ordinal == request->check_ordinal) run_in_child(check);
    return;  // Its own child judged an earlier check; a later one is never reached here.
  }
  if (in_process.load(std::memory_order_relaxed)) {
    std::string failure = judge_in_process(check);
    if (check.fatal) raise_failure(std::move(failure), location);
    fail_expectation(std::move(failure), location);
    return;
  }
  Collected collected(check.expectation == detail::DeathExpectation::Dies ? check.error_text
                                                                          : std::string_view());
  ChildLaunch launch;
  launch.check_ordinal = ordinal;
  launch.test_name = scope->test_name();
  launch.streams = ChildStreams::Separate;
  launch.output = {&Collected::receive, &collected};
  const ChildEnd end = run_child(launch);
  remove_death_check_directories(scope->test_name(), ordinal);
  std::string failure = judge(check, end, collected);
  if (failure.empty()) return;
  if (check.fatal) raise_failure(std::move(failure), location);
  fail_expectation(std::move(failure), location);
}

}  // namespace vesk::detail
