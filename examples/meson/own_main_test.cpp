// An executable with a main of its own, around every registered test (the project links vesk,
// not vesk-main).
#include <vesk/run_all.hpp>
#include <vesk/test.hpp>

namespace own_main {

VESK_TEST(runs_under_its_own_main) {
  vesk::check_lt(1, 2);
}

}  // namespace own_main

int main(int argc, char** argv) {
  return vesk::run_all(argc, argv);
}
