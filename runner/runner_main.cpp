// The ready process entry of vesk::runner_main: runs every test registered with VESK_TEST, with
// unstable options allowed.
#include "vesk/run_all.hpp"

int main(int argc, char** argv) {
  return vesk::run_all(argc, argv);
}
