/*
 * Runs a test's body until SectionPaths has no further run to begin, and folds the runs into one
 * BodyResult. After a run, run_section_paths takes its end from SectionPaths, turns a missed
 * section into a failure and passes both to RunsSoFar. That keeps the runs worth listing with the
 * first failure and first skip, from which the final result is built.
 */
#include "runner/control/section_runs.hpp"

#include <string>
#include <utility>
#include <vector>

#include "runtime/failure/expectations.hpp"
#include "runtime/failure/failure_report.hpp"
#include "runtime/failure/sections.hpp"
#include "vesk/quoted_text.hpp"

namespace vesk::runner {
namespace {

// {"a", "b"} gives "a / b"; an empty path gives an empty string.
std::string path_text(const std::vector<std::string>& path) {
  std::string text;
  for (const std::string& name : path) {
    if (!text.empty()) text += " / ";
    text += name;
  }
  return text;
}

// A run that returned without coming to the section it was for, which an earlier run found.
FailureValue report_missed(const runtime::SectionPaths::RunEnd& end) {
  FailureValue value = FailureValue::from_text(
      "section " + quoted_text(end.missed.name) +
      " was not reached on its run, though an earlier run of the test's body found it here: the "
      "sections of a test must be the same on every run\nsection: " +
      path_text(end.path));
  runtime::write_failure_report_at(value, end.missed.file, end.missed.line, end.missed.column);
  return value;
}

FailureValue report_stopped(const TestDescriptor& desc) {
  FailureValue value = FailureValue::from_text(
      "the test's body ran " + std::to_string(runtime::SectionPaths::most_runs) +
      " times and still had sections to run: its sections change from run to run");
  runtime::write_failure_report_at(value, desc.source_path, desc.start_line, desc.start_col);
  return value;
}

/// The runs so far, and what the test's result takes from them.
struct RunsSoFar {
  std::vector<SectionRun> listed;
  std::optional<FailureValue> first_failure;
  std::optional<std::string> first_skip;
  bool failed = false;
  // Stays true when no run is listed; first_skip is then empty too, so the test passes.
  bool all_skipped = true;

  // A failure outranks a skip: a run that skipped after a failed expectation is listed as Failed,
  // without its skip reason. Moves the failure or skip reason out of `result`.
  void add(const runtime::SectionPaths::RunEnd& end, BodyResult& result, bool expectations_failed) {
    SectionRun run{end.path, SectionRun::Kind::Passed, std::nullopt};
    if (result.failure || expectations_failed) {
      run.kind = SectionRun::Kind::Failed;
      failed = true;
      if (result.failure && !first_failure) first_failure = std::move(result.failure);
    } else if (result.skip_reason) {
      run.kind = SectionRun::Kind::Ignored;
      // Copied before the next line moves the reason into the run's own entry.
      if (!first_skip) first_skip = result.skip_reason;
      run.skip_reason = std::move(result.skip_reason);
    }
    // A run that went through no new leaf and passed only looked for sections after others.
    if (run.kind == SectionRun::Kind::Passed && !end.new_leaf) return;
    if (run.kind != SectionRun::Kind::Ignored) all_skipped = false;
    listed.push_back(std::move(run));
  }

  [[nodiscard]] BodyResult result() && {
    BodyResult result;
    // One passed and one skipped run give a pass; the skip shows in `sections` alone.
    if (failed) {
      result.failure = std::move(first_failure);  // None: the expectations fail the test.
    } else if (all_skipped) {
      result.skip_reason = std::move(first_skip);
    }
    result.sections = std::move(listed);
    return result;
  }
};

}  // namespace

BodyResult run_section_paths(const TestDescriptor& desc, BodyRun body) {
  runtime::SectionPaths paths;
  RunsSoFar runs;
  while (paths.begin_run()) {
    // Compared with the count after the run, so that expectations failed in earlier runs don't
    // fail this one: 2 before and 2 after is no failure.
    const std::size_t failures_before = runtime::expectation_failures();
    BodyResult result = body.run(body.context);
    const bool unwound = result.failure.has_value() || result.skip_reason.has_value();
    const runtime::SectionPaths::RunEnd end = paths.end_run(unwound);
    if (!paths.found_any()) return result;
    // A run that failed or skipped may have ended before its section, so its own result stands.
    // Set before add, which reads the failure.
    if (!end.missed.name.empty() && !unwound) result.failure = report_missed(end);
    runs.add(end, result, runtime::expectation_failures() > failures_before);
  }
  // Belongs to no single run, so it fails the test without an entry in `listed`. The report is
  // written even when an earlier failure remains the test's result.
  if (paths.stopped_early()) {
    FailureValue stopped = report_stopped(desc);
    runs.failed = true;
    if (!runs.first_failure) runs.first_failure = std::move(stopped);
  }
  return std::move(runs).result();
}

}  // namespace vesk::runner
