// An outside project's tests, registered in the explicit list form and run by the runner.
#include <array>
#include <iostream>

#include "vesk/checks.hpp"
#include "vesk/process.hpp"
#include "vesk/run_static_tests.hpp"

namespace {

vesk::TestFnOutcome adds_up() {
  vesk::check_eq(2 + 2, 4);
  return vesk::TestFnOutcome::success();
}

vesk::TestFnOutcome fails_on_purpose() {
  std::cout << "about to fail\n";
  // The check leaves the function here, so success() below is not reached and the printed line
  // belongs to a failed test.
  vesk::check_eq(2 + 2, 5);
  return vesk::TestFnOutcome::success();
}

vesk::RegisteredTest entry(const char* name, vesk::TestFunction body, bool ignore = false) {
  vesk::RegisteredTest test{.desc = {}, .body = body};
  test.desc.name = name;
  test.desc.ignore = ignore;
  test.desc.source_path = "consumer_tests.cpp";
  test.desc.test_kind = vesk::TestKind::Unit;
  return test;
}

const vesk::RegisteredTest adds_up_entry = entry("consumer::adds_up", &adds_up);
const vesk::RegisteredTest fails_entry = entry("consumer::fails", &fails_on_purpose);
// Shares the body of the passing test: only the flag sets it apart.
const vesk::RegisteredTest ignored_entry = entry("consumer::ignored", &adds_up, true);

// Holds addresses only, so the entries have to live as long as the run. At namespace scope they
// do, and they are complete before main() starts.
const std::array<const vesk::RegisteredTest*, 3> registered_tests{
    &adds_up_entry,
    &fails_entry,
    &ignored_entry,
};

void run() {
  vesk::run_static_tests(registered_tests);
}

}  // namespace

int main(int argc, char** argv) {
  return vesk::run_process(argc, argv, &run);
}
