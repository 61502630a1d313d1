// An outside project's tests, registered in the explicit list form and run by the runner.
#include <array>
#include <iostream>

#include "vesk/checks.hpp"
#include "vesk/process.hpp"
#include "vesk/run_static_tests.hpp"

namespace {

vesk::runner::TestFnOutcome adds_up() {
  vesk::runtime::check_eq(2 + 2, 4);
  return vesk::runner::TestFnOutcome::success();
}

vesk::runner::TestFnOutcome fails_on_purpose() {
  std::cout << "about to fail\n";
  vesk::runtime::check_eq(2 + 2, 5);
  return vesk::runner::TestFnOutcome::success();
}

vesk::runner::RegisteredTest entry(const char* name, vesk::runner::TestFunction body,
                                   bool ignore = false) {
  vesk::runner::RegisteredTest test{.desc = {}, .body = body};
  test.desc.name = name;
  test.desc.ignore = ignore;
  test.desc.source_path = "consumer_tests.cpp";
  test.desc.test_kind = vesk::runner::TestKind::Unit;
  return test;
}

const vesk::runner::RegisteredTest adds_up_entry = entry("consumer::adds_up", &adds_up);
const vesk::runner::RegisteredTest fails_entry = entry("consumer::fails", &fails_on_purpose);
const vesk::runner::RegisteredTest ignored_entry = entry("consumer::ignored", &adds_up, true);

const std::array<const vesk::runner::RegisteredTest*, 3> registered_tests{
    &adds_up_entry,
    &fails_entry,
    &ignored_entry,
};

void run() {
  vesk::runner::run_static_tests(registered_tests);
}

}  // namespace

int main(int argc, char** argv) {
  return vesk::runtime::run_process(argc, argv, &run);
}
