// The TAP stream.
#include "runner/formatters/tap_report.hpp"

#include <string>
#include <utility>

#include "runner/formatters/attempts_text.hpp"
#include "runner/formatters/decimal.hpp"
#include "runner/formatters/failure_facts.hpp"
#include "runner/formatters/tap_text.hpp"

namespace vesk::runner {
namespace {

/// "ok N - NAME" or "not ok N - NAME", without its line end.
template <typename Out>
void put_test_line(Out& out, bool ok, std::uint64_t number, std::string_view name,
                   void (*put_number)(Out&, std::uint64_t)) {
  out.append(ok ? "ok " : "not ok ");
  put_number(out, number);
  out.append(" - ");
  put_tap_description(out, name);
}

void put_number_text(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}

void put_raw_number(RawWriter& out, std::uint64_t value) {
  out.append_decimal(value);
}

/// `  key: "text"` and its line end.
template <typename Out>
void put_yaml_string(Out& out, std::string_view key, std::string_view text) {
  out.append("  ");
  out.append(key);
  out.append(": \"");
  put_yaml_text(out, text);
  out.append("\"\n");
}

/// The "at" mapping of a failure's location.
template <typename Out>
void put_yaml_location(Out& out, std::string_view file, std::uint64_t line,
                       void (*put_number)(Out&, std::uint64_t)) {
  out.append("  at:\n  ");
  put_yaml_string(out, "file", file);
  out.append("    line: ");
  put_number(out, line);
  out.append("\n");
}

/// "  attempts: N" for a test run more than once (--retries).
void append_attempts(std::string& out, const TestOutcome& outcome) {
  if (outcome.earlier_attempts) out += "  attempts: " + std::to_string(outcome.attempts()) + "\n";
}

// The facts come from the last attempt; the output shows every attempt's.
void append_failure_block(std::string& out, const TestDescriptor& desc, const TestOutcome& outcome,
                          const runtime::CapturedOutput& captured_output) {
  const FailureFacts facts = failure_facts(desc, outcome, captured_output.to_string());
  out += "  ---\n";
  put_yaml_string(out, "message", facts.first_line);
  out += "  severity: fail\n";
  put_yaml_location(out, facts.file, facts.line, &put_number_text);
  put_yaml_string(out, "text", facts.text);
  append_attempts(out, outcome);
  const std::string output = attempts_output(outcome, captured_output).to_string();
  if (!output.empty()) put_yaml_string(out, "output", output);
  out += "  ...\n";
}

// A flaky test passed, and says so with the failed attempts' output.
void append_flaky_block(std::string& out, const TestOutcome& outcome,
                        const runtime::CapturedOutput& captured_output) {
  out += "  ---\n  outcome: flaky\n";
  append_attempts(out, outcome);
  put_yaml_string(out, "output", attempts_output(outcome, captured_output).to_string());
  out += "  ...\n";
}

void append_benchmark_block(std::string& out, const BenchmarkSamples& samples) {
  const SampleSummary& summary = samples.ns_iter_summ;
  out += "  ---\n  median_ns: ";
  out += shortest_decimal(summary.median).value_or("null");
  out += "\n  deviation_ns: ";
  out += shortest_decimal(summary.max - summary.min).value_or("null");
  out += "\n  ...\n";
}

}  // namespace

TapReport::TapReport(std::unique_ptr<ReportSink> sink, const ReportSettings& /*settings*/)
    : sink_(std::move(sink)) {}

Status TapReport::begin_run(std::uint64_t /*test_count*/,
                            std::optional<std::uint64_t> /*shuffle_seed*/) {
  return sink_->put_plain("TAP version 14\n");
}

Status TapReport::test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                                std::optional<TestDuration> /*duration*/,
                                const runtime::CapturedOutput& captured_output,
                                const RunTally& tally) {
  using Kind = TestOutcome::Kind;
  std::string out;
  put_test_line(out, !outcome.is_failure(), ++points_, desc.name, &put_number_text);
  if (outcome.kind == Kind::Ignored) {
    out += " # SKIP";
    if (const std::optional<std::string>& reason = ignore_reason(desc, outcome)) {
      out += ' ';
      put_tap_description(out, *reason);
    }
  }
  out += '\n';
  if (outcome.is_failure()) {
    append_failure_block(out, desc, outcome, captured_output);
  } else if (outcome.kind == Kind::Flaky) {
    append_flaky_block(out, outcome, captured_output);
  } else if (outcome.kind == Kind::Benchmarked) {
    append_benchmark_block(out, outcome.samples);
  } else if (outcome.kind == Kind::Passed && tally.show_output && !captured_output.empty()) {
    out += "  ---\n";
    put_yaml_string(out, "output", captured_output.to_string());
    out += "  ...\n";
  }
  return sink_->put_plain(out);
}

IoResult<bool> TapReport::end_run(const RunTally& tally) {
  VESK_TRY(sink_->put_plain("1.." + std::to_string(points_) + "\n"));
  return tally.failed == 0;
}

void TapReport::write_crash_report(const CrashReport& report, const RunTally& /*tally*/) noexcept {
  RawWriter out(sink_->raw_target().fd);
  std::uint64_t points = points_;
  for (const CrashedTest& test : report.running) {
    put_test_line(out, false, ++points, test.desc.name(), &put_raw_number);
    put_tap_description(out, test.desc.repeat_suffix().view());
    out.append("\n  ---\n  message: \"");
    const auto [first, second] = report.reason(test);
    put_yaml_text(out, first);
    put_yaml_text(out, second);
    out.append("\"\n  severity: fail\n");
    const TestDescriptor& desc = test.desc.registered();
    put_yaml_location(out, desc.source_path, desc.start_line, &put_raw_number);
    out.append("  output: \"");
    put_yaml_text(out, test.output);
    struct Escaping {
      RawWriter& out;
      void append(std::string_view text) noexcept { put_yaml_text(out, text); }
    } escaping{out};
    report.put_reason(escaping, test);
    out.append("\"\n  ...\n");
  }
  if (report.not_run != 0) {
    out.append("# ");
    out.append_decimal(report.not_run);
    out.append(report.not_run == 1 ? " test not run\n" : " tests not run\n");
  }
  out.append("1..");
  out.append_decimal(points);
  out.append("\n");
}

}  // namespace vesk::runner
