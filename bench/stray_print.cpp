// For run_stray.sh: `stray::leaves_a_printer` starts a detached thread that writes 4 KB pieces
// through std::cout for as long as the process lives, and returns at once; `stray::waits` keeps
// the run going for VESK_STRAY_SECONDS (default 2) meanwhile. Whatever the printer writes after
// its test was reported is no test's output: the process's memory must not grow with it.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "vesk/process.hpp"
#include "vesk/run_static_tests.hpp"

namespace {

using vesk::TestFnOutcome;

TestFnOutcome leaves_a_printer() {
  std::thread([] {
    const std::string block(4095, 'x');
    for (;;) std::cout << block << '\n';
  }).detach();
  return TestFnOutcome::success();
}

TestFnOutcome waits() {
  const char* seconds = std::getenv("VESK_STRAY_SECONDS");
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds ? std::atof(seconds) : 2.0));
  return TestFnOutcome::success();
}

void run() {
  static vesk::RegisteredTest tests[2];
  tests[0].desc.name = "stray::leaves_a_printer";
  tests[0].body = &leaves_a_printer;
  tests[1].desc.name = "stray::waits";
  tests[1].body = &waits;
  static const vesk::RegisteredTest* const registered[] = {&tests[0], &tests[1]};
  vesk::run_static_tests(registered);
}

}  // namespace

int main(int argc, char** argv) {
  return vesk::run_process(argc, argv, run);
}
