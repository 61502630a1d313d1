#include "runtime/process/process_start.hpp"

#include <vector>

namespace vesk::runtime {
namespace {

// Made on first use, so a static constructor of any translation unit may register.
std::vector<void (*)()>& hooks() {
  static std::vector<void (*)()> registered;
  return registered;
}

}  // namespace

void at_process_start(void (*hook)()) {
  hooks().push_back(hook);
}

void run_process_start_hooks() {
  // A program may call run_process more than once; a library sets itself up only once.
  static const bool ran = [] {
    for (void (*hook)() : hooks()) hook();
    return true;
  }();
  static_cast<void>(ran);
}

}  // namespace vesk::runtime
