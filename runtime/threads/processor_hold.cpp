#include "runtime/threads/processor_hold.hpp"

#include <cstddef>

namespace vesk::runtime {

ProcessorHold::ProcessorHold() noexcept {
  if (sched_getaffinity(0, sizeof original_, &original_) != 0) return;
  const int processor = sched_getcpu();
  if (processor < 0 || processor >= CPU_SETSIZE) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<std::size_t>(processor), &one);
  held_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

ProcessorHold::~ProcessorHold() {
  if (held_) take_back_processors(original_);
}

void take_back_processors(const cpu_set_t& original) noexcept {
  if (sched_setaffinity(0, sizeof original, &original) == 0) return;
  // The processors allowed to the process shrank meanwhile: every processor, which the system
  // narrows to those allowed, rather than staying on one.
  cpu_set_t every;
  CPU_ZERO(&every);
  for (std::size_t processor = 0; processor < CPU_SETSIZE; ++processor) CPU_SET(processor, &every);
  sched_setaffinity(0, sizeof every, &every);
}

}  // namespace vesk::runtime
