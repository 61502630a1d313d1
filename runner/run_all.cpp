// vesk::run_all: the registered tests under run_process, the status handed back to main.
#include "vesk/run_all.hpp"

#include <vesk/test.hpp>

#include "runner/run_entry.hpp"
#include "vesk/process.hpp"
#include "vesk/registered_tests.hpp"

namespace vesk {
namespace {

// run_process takes a plain entry function, so the entry leaves its status here.
int entry_status = 0;

void run_registered_tests() {
  RunControlSettings settings;
  settings.unstable_options = UnstableOptions::allowed;
  entry_status = runner::run_static_tests_status(registered_tests(), settings);
}

}  // namespace

int run_all(int argc, char** argv) {
  entry_status = 0;
  const int process_status = run_process(argc, argv, &run_registered_tests);
  return process_status != 0 ? process_status : entry_status;
}

}  // namespace vesk
