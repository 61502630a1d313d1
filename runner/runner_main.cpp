// The ready process entry of vesk::runner_main: runs every test registered with VESK_TEST.
#include <vesk/test.hpp>

#include "vesk/process.hpp"
#include "vesk/run_static_tests.hpp"

namespace {

void run_registered_tests() {
  vesk::run_static_tests(vesk::registered_tests());
}

}  // namespace

int main(int argc, char** argv) {
  return vesk::run_process(argc, argv, &run_registered_tests);
}
