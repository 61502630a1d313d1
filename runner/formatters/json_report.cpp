// The machine-readable stream: one JSON object per line for each runner event.
#include "runner/formatters/json_report.hpp"

#include <string>
#include <utility>

#include "runner/formatters/attempts_text.hpp"
#include "runner/formatters/decimal.hpp"
#include "runner/formatters/json_text.hpp"
#include "runner/formatters/text.hpp"
#include "runtime/capture/utf8.hpp"

namespace vesk::runner {
namespace {

/// Escapes decoded text into the sink in pieces of bounded size, so a long output is never held
/// escaped whole. The first failed write is kept and every later piece dropped.
class EscapedPieces {
 public:
  explicit EscapedPieces(ReportSink& sink) : sink_(sink) {}
  void append(std::string_view run) {
    // Escaping goes byte by byte, so a run may be cut anywhere.
    for (std::size_t at = 0; at < run.size() && status_.ok(); at += piece_bytes) {
      piece_.clear();
      append_json_escaped(piece_, run.substr(at, piece_bytes));
      status_ = sink_.put_plain(piece_);
    }
  }
  [[nodiscard]] const Status& status() const noexcept { return status_; }

 private:
  static constexpr std::size_t piece_bytes = 64 * 1024;
  ReportSink& sink_;
  std::string piece_;
  Status status_ = Done{};
};

/// One line under construction: "{ ", members joined by ", ", " }" and "\n". Separators, quoting
/// and escaping happen here only.
class JsonLine {
 public:
  /// A text value, decoded as UTF-8 with replacement and escaped.
  JsonLine& text(std::string_view key, std::string_view value) {
    start_member(key);
    text_ += '"';
    append_json_escaped(text_, runtime::decode_utf8_lossy(value));
    text_ += '"';
    return *this;
  }
  /// Captured output, decoded and escaped chunk by chunk as the line is written: the line holds
  /// no copy of it. At most one per line.
  JsonLine& output(std::string_view key, const runtime::CapturedOutput& value) {
    start_member(key);
    text_ += '"';
    before_output_ = std::move(text_);
    text_ = '"';
    output_ = &value;
    return *this;
  }
  /// A fixed word of the format ("suite", "started", ...), written as it is.
  JsonLine& word(std::string_view key, std::string_view value) {
    start_member(key);
    text_ += '"';
    text_ += value;
    text_ += '"';
    return *this;
  }
  /// An array of texts, each as `text` writes it.
  JsonLine& texts(std::string_view key, const TagList& values) {
    start_member(key);
    text_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      text_ += i == 0 ? "\"" : ", \"";
      append_json_escaped(text_, runtime::decode_utf8_lossy(values[i]));
      text_ += '"';
    }
    text_ += ']';
    return *this;
  }
  JsonLine& integer(std::string_view key, std::uint64_t value) {
    return raw(key, std::to_string(value));
  }
  JsonLine& boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
  /// A value written as JSON already.
  JsonLine& json(std::string_view key, std::string_view value) { return raw(key, value); }
  /// Shortest round-trip digits; null for NaN and the infinities, which JSON cannot hold.
  JsonLine& decimal(std::string_view key, double value) {
    return raw(key, shortest_decimal(value).value_or("null"));
  }

  /// Writes the finished line as one piece; with a long output, in pieces of at most 64 KiB.
  Status write_to(ReportSink& sink) {
    text_ += " }\n";
    if (output_ == nullptr) return sink.put_plain(text_);
    return put_as_one_piece(sink, [&]() -> Status {
      VESK_TRY(sink.put_plain(before_output_));
      EscapedPieces escaping(sink);
      put_decoded(escaping, *output_);
      VESK_TRY(escaping.status());
      return sink.put_plain(text_);
    });
  }

 private:
  JsonLine& raw(std::string_view key, std::string_view value) {
    start_member(key);
    text_ += value;
    return *this;
  }
  void start_member(std::string_view key) {
    text_ += empty_ ? "{ \"" : ", \"";
    empty_ = false;
    text_ += key;
    text_ += "\": ";
  }

  std::string text_;
  bool empty_ = true;
  // With an output: the line before it; text_ holds the line after it.
  std::string before_output_;
  const runtime::CapturedOutput* output_ = nullptr;
};

/// "type" and "event" of a line, in that order.
JsonLine line(std::string_view type, std::string_view event) {
  JsonLine json;
  json.word("type", type).word("event", event);
  return json;
}

std::string_view result_event(TestOutcome::Kind kind) {
  using Kind = TestOutcome::Kind;
  switch (kind) {
    case Kind::Passed:
      return "ok";
    case Kind::Ignored:
      return "ignored";
    case Kind::Flaky:
      return "flaky";
    default:
      return "failed";
  }
}

std::string json_text(std::string_view text) {
  std::string quoted = "\"";
  append_json_escaped(quoted, runtime::decode_utf8_lossy(text));
  return quoted + '"';
}

// [{ "path": ["A", "B"], "event": "failed" }, ...]: each run of a test with sections.
std::string sections_json(const std::vector<SectionRun>& runs) {
  std::string text = "[";
  for (const SectionRun& run : runs) {
    text += text.size() == 1 ? "{ \"path\": [" : ", { \"path\": [";
    for (std::size_t i = 0; i < run.path.size(); ++i) {
      if (i != 0) text += ", ";
      text += json_text(run.path[i]);
    }
    text += "], \"event\": \"";
    text += run.kind == SectionRun::Kind::Passed   ? "ok"
            : run.kind == SectionRun::Kind::Failed ? "failed"
                                                   : "ignored";
    text += '"';
    if (run.skip_reason) text += ", \"message\": " + json_text(*run.skip_reason);
    text += " }";
  }
  return text + "]";
}

Status put_bench_line(ReportSink& sink, const TestDescriptor& desc,
                      const BenchmarkSamples& samples) {
  const SampleSummary& summary = samples.ns_iter_summ;
  JsonLine json;
  json.word("type", "bench")
      .text("name", desc.name)
      .decimal("median", summary.median)
      .decimal("deviation", summary.max - summary.min);
  if (samples.throughput_mb != 0) json.integer("mib_per_second", samples.throughput_mb);
  return json.write_to(sink);
}

}  // namespace

JsonReport::JsonReport(std::unique_ptr<ReportSink> sink) : sink_(std::move(sink)) {}

Status JsonReport::begin_listing() {
  return line("suite", "discovery").write_to(*sink_);
}

Status JsonReport::list_test(const TestDescriptor& desc, std::string_view kind) {
  JsonLine json;
  json.word("type", kind)
      .word("event", "discovered")
      .text("name", desc.name)
      .boolean("ignore", desc.ignore)
      .text("ignore_message", desc.ignore_message.value_or(""))
      .text("source_path", desc.source_path)
      .integer("start_line", desc.start_line)
      .integer("start_col", desc.start_col)
      .integer("end_line", desc.end_line)
      .integer("end_col", desc.end_col);
  // Only a tagged test has the member, so the listings of untagged tests stay as they were.
  if (!desc.tags.empty()) json.texts("tags", desc.tags);
  return json.write_to(*sink_);
}

Status JsonReport::end_listing(const ListingTally& tally) {
  return line("suite", "completed")
      .integer("tests", tally.tests)
      .integer("benchmarks", tally.benchmarks)
      .integer("total", tally.tests + tally.benchmarks)
      .integer("ignored", tally.ignored)
      .write_to(*sink_);
}

Status JsonReport::begin_run(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  JsonLine json = line("suite", "started");
  json.integer("test_count", test_count);
  if (shuffle_seed) json.integer("shuffle_seed", *shuffle_seed);
  return json.write_to(*sink_);
}

Status JsonReport::test_starting(const TestDescriptor& desc) {
  return line("test", "started").text("name", desc.name).write_to(*sink_);
}

Status JsonReport::test_running_long(const TestDescriptor& desc) {
  return line("test", "timeout").text("name", desc.name).write_to(*sink_);
}

Status JsonReport::test_finished(const TestDescriptor& desc, const TestOutcome& outcome,
                                 std::optional<TestDuration> duration,
                                 const runtime::CapturedOutput& captured_output,
                                 const RunTally& tally) {
  using Kind = TestOutcome::Kind;
  if (outcome.kind == Kind::Benchmarked) return put_bench_line(*sink_, desc, outcome.samples);
  JsonLine json;
  // Here "name" comes before "event", unlike the start and timeout lines.
  json.word("type", "test").text("name", desc.name).word("event", result_event(outcome.kind));
  if (duration && tally.show_times) json.decimal("exec_time", duration->seconds());
  runtime::CapturedOutput attempts;  // Referred to by the line until it is written.
  if (outcome.earlier_attempts) {
    // Every attempt's output, each after its heading line.
    json.integer("attempts", outcome.attempts());
    attempts = attempts_output(outcome, captured_output);
    json.output("stdout", attempts);
  } else if (!captured_output.empty() && (tally.show_output || outcome.kind != Kind::Passed)) {
    json.output("stdout", captured_output);
  }
  if (outcome.kind == Kind::FailedWithMessage) json.text("message", outcome.message);
  if (outcome.kind == Kind::Ignored && ignore_reason(desc, outcome)) {
    json.text("message", *ignore_reason(desc, outcome));
  }
  if (outcome.kind == Kind::TimedOut) json.word("reason", "time limit exceeded");
  if (!outcome.sections.empty()) json.json("sections", sections_json(outcome.sections));
  return json.write_to(*sink_);
}

IoResult<bool> JsonReport::end_run(const RunTally& tally) {
  JsonLine json = line("suite", tally.failed == 0 ? "ok" : "failed");
  json.integer("passed", tally.passed).integer("failed", tally.failed);
  if (tally.retries) json.integer("flaky", tally.flaky);
  json.integer("ignored", tally.ignored)
      .integer("measured", tally.measured)
      .integer("filtered_out", tally.filtered_out);
  if (tally.exec_time) json.decimal("exec_time", tally.exec_time->seconds());
  VESK_TRY(json.write_to(*sink_));
  return tally.failed == 0;
}

void JsonReport::write_crash_report(const CrashReport& report, const RunTally& tally) noexcept {
  RawWriter out(sink_->raw_target().fd);
  for (const CrashedTest& test : report.running) {
    out.append("{ \"type\": \"test\", \"name\": \"");
    put_json_text(out, test.desc.name());
    put_json_text(out, test.desc.repeat_suffix().view());
    out.append("\", \"event\": \"failed\", \"stdout\": \"");
    put_json_text(out, test.output);
    struct Escaping {
      RawWriter& out;
      void append(std::string_view text) noexcept { put_json_text(out, text); }
    } escaping{out};
    report.put_reason(escaping, test);
    out.append("\" }\n");
  }
  const auto member = [&](std::string_view key, std::uint64_t value) {
    out.append(", \"");
    out.append(key);
    out.append("\": ");
    out.append_decimal(value);
  };
  out.append("{ \"type\": \"suite\", \"event\": \"failed\"");
  member("passed", tally.passed);
  member("failed", tally.failed + report.running.size());
  if (tally.retries) member("flaky", tally.flaky);
  member("ignored", tally.ignored);
  member("measured", tally.measured);
  member("filtered_out", tally.filtered_out);
  out.append(", \"exec_time\": ");
  put_shortest_seconds(out, report.elapsed);
  member("not_run", report.not_run);
  out.append(" }\n");
}

}  // namespace vesk::runner
