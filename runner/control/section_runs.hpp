// Running a test's body once per path through its sections.
#pragma once

#include "runner/control/classify.hpp"
#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// One run of a test's body, as call_body makes it.
struct BodyRun {
  BodyResult (*run)(void* context) = nullptr;
  void* context = nullptr;
};

/// Runs the body of `desc` once, and again for each path through its sections left to run; the
/// runs share the test's expectations. A body without sections gives its one run's result. With
/// sections, the result lists the runs; it is the first failure that ended a run when one did,
/// passed with expectations left to fail it when only they failed, skipped when every run
/// skipped, and passed otherwise.
[[nodiscard]] BodyResult run_section_paths(const TestDescriptor& desc, BodyRun body);

}  // namespace vesk::runner
