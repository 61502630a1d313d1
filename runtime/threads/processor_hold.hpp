// Starting a thread on the processor its creator runs on. On machines where waking an idle
// processor is dear (a virtual machine whose idle processors halt), a new thread placed on
// another processor costs a wake-up there, and its end another to wake the joiner; started where
// its creator runs, both stay on one processor. The new thread takes back its creator's set of
// processors as its first act, so what it runs sees the set it would have inherited.
#pragma once

#include <sched.h>

namespace vesk::runtime {

/// Holds the calling thread on its current processor for the scope's length: a thread created
/// meanwhile inherits that one processor. The calling thread gets its own set back at the end.
class ProcessorHold {
 public:
  ProcessorHold() noexcept;
  ~ProcessorHold();
  ProcessorHold(const ProcessorHold&) = delete;
  ProcessorHold& operator=(const ProcessorHold&) = delete;

  /// Whether the calling thread is held (false where the system refused: nothing to restore).
  [[nodiscard]] bool held() const noexcept { return held_; }
  /// The set the calling thread had, which a thread created in the scope must take back.
  [[nodiscard]] const cpu_set_t& original() const noexcept { return original_; }

 private:
  cpu_set_t original_{};
  bool held_ = false;
};

/// On a thread created under a ProcessorHold: takes back the creator's set `original`.
void take_back_processors(const cpu_set_t& original) noexcept;

}  // namespace vesk::runtime
