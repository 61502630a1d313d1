// How a VESK_TEST_F test runs: set-up, body and tear-down, the tear-down also after a failed or
// skipped body, and a failure of set-up or tear-down reported as such. A skip is no failure: it
// goes on to the runner, which reports the test as ignored.

#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include "runtime/capture/capture.hpp"
#include "runtime/failure/failure_report.hpp"
#include "runtime/failure/skip_signal.hpp"
#include "runtime/threads/forced_unwind.hpp"
#include "vesk/exception_value.hpp"
#include "vesk/failure.hpp"
#include "vesk/skip.hpp"
#include "vesk/test.hpp"

namespace vesk::detail {
namespace {

enum class Phase { SetUp, Body, TearDown };

// How a step that may not end the test at once ended: a failure, a skip, or neither.
struct StepEnd {
  std::optional<Failure> failure;
  std::optional<Skip> skip;
};

// Follows the failure's own report, so the reader knows the body is not where it happened.
void write_phase_note(Phase phase, const char* fixture) {
  if (phase == Phase::Body) return;
  std::string note = "note: the failure is in the ";
  note += phase == Phase::SetUp ? "set-up" : "tear-down";
  note += " of fixture `";
  note += fixture;
  note += phase == Phase::SetUp ? "`: the body did not run\n" : "`\n";
  runtime::write_standard(runtime::StandardStream::Error, note);
}

// Call inside a handler of anything but a thread's end. A raised failure has written its report;
// a plain exception is reported here as the runner would, so that the note follows the report.
Failure failure_in(Phase phase, const char* fixture) {
  try {
    throw;
  } catch (const Failure& failure) {
    write_phase_note(phase, fixture);
    return failure;
  } catch (...) {
    CaughtException caught = describe_current_exception();
    runtime::write_exception_report(caught.value, caught.type_name);
    write_phase_note(phase, fixture);
    return Failure(std::move(caught.value), std::source_location::current());
  }
}

// The thread is ending under the test (pthread_exit, a cancellation): the fixture is still torn
// down, and nothing it raises may stop the unwinding.
VESK_HANDLES_THREAD_END void tear_down_while_ending(const FixtureCalls& calls, void* test) {
  try {
    static_cast<void>(calls.step(FixtureStep::TearDown, test));
  } catch (vesk::runtime::ForcedUnwind&) {
    throw;
  } catch (...) {
    if (vesk::runtime::forced_unwinding()) throw;
    static_cast<void>(failure_in(Phase::TearDown, calls.fixture));
  }
}

VESK_HANDLES_THREAD_END void* set_up(const FixtureCalls& calls) {
  try {
    return calls.step(FixtureStep::SetUp, nullptr);
  } catch (vesk::runtime::ForcedUnwind&) {
    throw;
  } catch (const Skip&) {
    throw;  // Nothing was made, so nothing is torn down.
  } catch (...) {
    if (vesk::runtime::forced_unwinding()) throw;
    throw failure_in(Phase::SetUp, calls.fixture);
  }
}

VESK_HANDLES_THREAD_END StepEnd run_body(const FixtureCalls& calls, void* test) {
  try {
    static_cast<void>(calls.step(FixtureStep::Body, test));
    return {};
  } catch (vesk::runtime::ForcedUnwind&) {
    tear_down_while_ending(calls, test);
    throw;
  } catch (const Skip& skip) {
    return {std::nullopt, skip};
  } catch (...) {
    if (vesk::runtime::forced_unwinding()) {
      tear_down_while_ending(calls, test);
      throw;
    }
    return {failure_in(Phase::Body, calls.fixture), std::nullopt};
  }
}

VESK_HANDLES_THREAD_END StepEnd tear_down(const FixtureCalls& calls, void* test) {
  try {
    static_cast<void>(calls.step(FixtureStep::TearDown, test));
    return {};
  } catch (vesk::runtime::ForcedUnwind&) {
    throw;
  } catch (const Skip& skip) {
    return {std::nullopt, skip};
  } catch (...) {
    if (vesk::runtime::forced_unwinding()) throw;
    return {failure_in(Phase::TearDown, calls.fixture), std::nullopt};
  }
}

}  // namespace

void run_fixture_test(const FixtureCalls& calls) {
  void* test = set_up(calls);
  const StepEnd body = run_body(calls, test);
  const StepEnd teardown = tear_down(calls, test);
  // The first failure is the test's; a later one has its report too. A failure of either step
  // outweighs a skip of the other.
  if (body.failure) throw *body.failure;
  if (teardown.failure) throw *teardown.failure;
  if (body.skip) throw *body.skip;
  if (teardown.skip) throw *teardown.skip;
}

}  // namespace vesk::detail
