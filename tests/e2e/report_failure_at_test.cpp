// Failures placed by values (vesk::report_failure_at, vesk::raise_failure_at): the report names
// the given place, an expectation lets the test go on and a fatal one ends it, and outside any
// test the process aborts, saying why.
#include <csignal>
#include <string>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace report_failure_at {
namespace {

using namespace vesk::test_support;

// Whole expected standard output, with <TID> and <T> standing where thread ids and times vary
// between runs. The backtrace hint appears once, under the first failure of the run. "after"
// follows both reports of expectations_go_on, so that test ran past its failures, and its closing
// note counts 2 and repeats the first place. A failure without a place prints "panicked:" alone,
// and its note names no place either. The totals must agree with the list: 5 tests, 1 passed and 4
// failed.
const std::string every_ending =
    "\nrunning 5 tests\n"
    "test report_at::a_collector_takes_both ... ok\n"
    "test report_at::expectations_go_on ... FAILED\n"
    "test report_at::fatal_ends_the_test ... FAILED\n"
    "test report_at::fatal_on_a_started_thread ... FAILED\n"
    "test report_at::without_a_place ... FAILED\n"
    "\nfailures:\n\n"
    "---- report_at::expectations_go_on stdout ----\n"
    "\nthread 'report_at::expectations_go_on' (<TID>) panicked at engine/alpha.cpp:12:0:\n"
    "first\n"
    "note: run with `VESK_BACKTRACE=1` environment variable to display a backtrace\n"
    "\nthread 'report_at::expectations_go_on' (<TID>) panicked at engine/beta.cpp:40:7:\n"
    "second\non two lines\n"
    "after\n"
    "note: 2 expectations failed; the first at engine/alpha.cpp:12:0\n"
    "---- report_at::fatal_ends_the_test stdout ----\n"
    "\nthread 'report_at::fatal_ends_the_test' (<TID>) panicked at engine/gamma.cpp:5:0:\n"
    "stop\ncontext: row 3\n\n"
    "---- report_at::fatal_on_a_started_thread stdout ----\n"
    "\nthread '<unnamed>' (<TID>) panicked at engine/delta.cpp:9:0:\n"
    "thread stop\n"
    "note: a thread the test started ended by a failure at engine/delta.cpp:9:0\n"
    "---- report_at::without_a_place stdout ----\n"
    "\nthread 'report_at::without_a_place' (<TID>) panicked:\n"
    "nowhere\n"
    "note: 1 expectation failed\n"
    "\nfailures:\n"
    "    report_at::expectations_go_on\n"
    "    report_at::fatal_ends_the_test\n"
    "    report_at::fatal_on_a_started_thread\n"
    "    report_at::without_a_place\n"
    "\ntest result: FAILED. 1 passed; 4 failed; 0 ignored; 0 measured; 0 filtered out; "
    "finished in <T>s\n\n";

VESK_TEST(reports_at_the_given_place) {
  // One test thread keeps the order fixed: in a parallel run another test could fail first and
  // take the backtrace hint with it.
  const ProcessResult ran =
      run_runner(fixture_program("fixture_report_at"), {"--test-threads", "1"});
  vesk::expect_eq(ran.exit_status, 101, ran.describe_end() + ran.err);
  vesk::expect_eq(normalise(ran.out), every_ending);
  // Even the failure on a started thread belongs in its test's section of standard output, so
  // nothing may be left here.
  vesk::expect_eq(ran.err, "");
}

VESK_TEST(outside_any_test_the_process_aborts_saying_why) {
  // Both modes must end alike, as there is no test for a plain expectation to go on with; just the
  // line number and the text differ.
  const struct {
    std::string mode;
    std::string report;
  } cases[] = {
      {"outside", "engine/main.cpp:3:0:\nlate\n"},
      {"outside-fatal", "engine/main.cpp:4:0:\nlate and fatal\n"},
  };
  for (const auto& c : cases) {
    auto note = vesk::context(c.mode);
    const ProcessResult ran = run_runner(fixture_program("fixture_report_at"), {c.mode});
    // An abort ends the process by a signal, so the signal is compared here and not an exit
    // status.
    vesk::expect_eq(ran.signal, SIGABRT, ran.describe_end());
    vesk::expect_eq(ran.out, "");
    // The failure's own report comes first, then the reason for the abort. For "outside" it opens
    // with "panicked at engine/main.cpp:3:0:" and "late".
    vesk::expect_eq(normalise(ran.err),
                    "\nthread 'main' (<TID>) panicked at " + c.report +
                        "note: run with `VESK_BACKTRACE=1` environment variable to display a "
                        "backtrace\nfatal runtime error: a failure was reported outside any test, "
                        "aborting\n");
  }
}

}  // namespace
}  // namespace report_failure_at
