// What happens when a failure cannot be unwound and the process is about to end.
#pragma once

namespace vesk::runtime {

/// While an instance lives, std::terminate first switches the terminating thread's capture off,
/// writes what that thread captured to standard output (flushed), and holds both standard streams
/// for the rest of the process, so the captured output precedes the runtime's own report.
class UncatchableFailureRule {
 public:
  UncatchableFailureRule();
  ~UncatchableFailureRule();
  UncatchableFailureRule(const UncatchableFailureRule&) = delete;
  UncatchableFailureRule& operator=(const UncatchableFailureRule&) = delete;
};

}  // namespace vesk::runtime
