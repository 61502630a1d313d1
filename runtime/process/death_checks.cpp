// Death checks: in the test's process, start the child and judge how it ended; in the child of
// check N, skip the checks before N and run the callable of N, then end.
#include "runtime/process/death_checks.hpp"
#include "runtime/threads/forced_unwind.hpp"

#include <cstring>
#include <string>

#include "runtime/process/child_protocol.hpp"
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

// Records of a check's child: the callable returned, or failed (the payload says how).
constexpr char returned_record = 'R';
constexpr char failed_record = 'F';

VESK_HANDLES_THREAD_END std::string call_callable(const detail::DeathCheck& check) {
  try {
    check.call(check.callable);
    return {};
  } catch (const Failure& failure) {
    return failure.message();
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
[[noreturn]] void run_in_child(const detail::DeathCheck& check, int result_fd) {
  const std::string failure = call_callable(check);
  if (failure.empty()) {
    write_child_record(result_fd, returned_record, {});
  } else {
    write_child_record(result_fd, failed_record, failure);
  }
  exit_process(0);
}

struct Collected {
  std::string error;
};

void collect(void* context, int stream, std::string_view bytes) {
  if (stream == 2) static_cast<Collected*>(context)->error += bytes;
}

// What the child did, after "but ".
std::string what_happened(const ChildEnd& end) {
  for (const ChildRecord& record : end.records) {
    if (record.tag == returned_record) return "the callable returned";
    if (record.tag == failed_record) return "the callable failed: " + record.payload;
    if (record.tag == check_not_reached_record) {
      return "the test did not reach the check when it ran again in the child process";
    }
  }
  switch (end.kind) {
    case ChildEnd::Kind::Exited:
      return "it exited with status " + std::to_string(end.status);
    case ChildEnd::Kind::Signalled:
      return "it was killed by signal " + signal_text(end.signal);
    case ChildEnd::Kind::TimedOut:
      return "it timed out";
    case ChildEnd::Kind::NotStarted:
      break;
  }
  return "it could not be started: " + std::string(std::strerror(end.error));
}

// Ended of its own accord, without a record: by a signal or an exit status.
bool ended_by_itself(const ChildEnd& end) {
  return end.records.empty() &&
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
std::string judge(const detail::DeathCheck& check, const ChildEnd& end, const std::string& error) {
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
      if (error.find(check.error_text) != std::string::npos) return {};
      return expected_text(check) + ", but " + what_happened(end) + " and its standard error was " +
             quoted_text(error);
  }
  std::string text = expected_text(check) + ", but " + what_happened(end);
  // A failed callable's report is in its message already.
  const bool failed = !end.records.empty() && end.records.front().tag == failed_record;
  if (!error.empty() && !failed) text += "\nits standard error: " + quoted_text(error);
  return text;
}

}  // namespace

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
    if (ordinal == request->check_ordinal) run_in_child(check, request->result_fd);
    return;  // Its own child judged an earlier check; a later one is never reached here.
  }
  Collected collected;
  ChildLaunch launch;
  launch.check_ordinal = ordinal;
  launch.test_name = scope->test_name();
  launch.streams = ChildStreams::Separate;
  launch.output = {&collect, &collected};
  const ChildEnd end = run_child(launch);
  remove_death_check_directories(scope->test_name(), ordinal);
  std::string failure = judge(check, end, collected.error);
  if (failure.empty()) return;
  if (check.fatal) raise_failure(std::move(failure), location);
  fail_expectation(std::move(failure), location);
}

}  // namespace vesk::detail
