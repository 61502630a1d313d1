// Pieces shared by the pretty and terse formats.
#include "runner/formatters/human_report.hpp"

#include <algorithm>

#include "runner/formatters/report_settings.hpp"
#include "runner/formatters/text.hpp"
#include "runtime/capture/utf8.hpp"

namespace vesk::runner::human_report {

// Width is counted in bytes of the shown name: "a::b" at width 6 gains two spaces, and a name
// already that long is left whole, never cut.
std::string display_name(const TestDescriptor& desc, std::uint64_t name_width) {
  std::string name = shown_name(desc.name);
  if (desc.name_alignment == NameAlignment::RightPadded && name.size() < name_width) {
    name.resize(static_cast<std::size_t>(name_width), ' ');
  }
  return name;
}

// The order decides which label wins: ignoring hides the others, an expected failure comes before
// both compile labels, and a test with both compile flags set shows "compile fail".
std::optional<std::string_view> mode_text(const TestDescriptor& desc) {
  if (desc.ignore) return {};
  if (desc.expected_failure.kind != ExpectedFailure::Kind::NotExpected) return "should panic";
  if (desc.expects_compile_failure) return "compile fail";
  if (desc.compile_only) return "compile";
  return {};
}

// Ends without a line break, leaving the line open for the test's result.
Status put_test_name(ReportSink& sink, const TestDescriptor& desc, std::uint64_t name_width) {
  std::string text = "test " + display_name(desc, name_width);
  if (const std::optional<std::string_view> mode = mode_text(desc)) {
    text += " - ";
    text += *mode;
  }
  text += " ... ";
  return sink.put_plain(text);
}

Status put_run_start(ReportSink& sink, std::uint64_t test_count,
                     std::optional<std::uint64_t> shuffle_seed) {
  std::string text =
      "\nrunning " + std::to_string(test_count) + (test_count == 1 ? " test" : " tests");
  // Tests whether a seed is present, not its value, so a seed of 0 is still shown.
  if (shuffle_seed) text += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  text += "\n";
  return sink.put_plain(text);
}

Status put_running_long(ReportSink& sink, const TestDescriptor& desc,
                        std::chrono::nanoseconds delay) {
  return sink.put_plain("test " + shown_name(desc.name) + " has been running for over " +
                        delay_text(delay) + "\n");
}

// The heading is written twice, once above the output blocks and once above the names. Blocks keep
// the order of `entries`; only the list of names is sorted.
Status put_section(ReportSink& sink, const std::vector<TestWithOutput>& entries,
                   std::string_view title) {
  const std::string heading = "\n" + std::string(title) + ":\n";
  SinkWriter out(sink);
  out.append(heading);
  // The blank line belongs to the blocks, so it is left out when no entry printed anything.
  if (std::any_of(entries.begin(), entries.end(),
                  [](const TestWithOutput& entry) { return !entry.second.empty(); })) {
    out.append("\n");
    for (const auto& [desc, output] : entries) {
      if (output.empty()) continue;
      out.append("---- ");
      put_shown_name(out, desc.name());
      out.append(desc.repeat_suffix().view());
      out.append(" stdout ----\n");
      put_decoded(out, output);
      out.append("\n");
    }
  }
  // Sorting pointers leaves the const entries in place and copies no TestRef. They stay valid
  // because `entries` isn't changed here.
  std::vector<const TestRef*> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.push_back(&entry.first);
  // Repetitions of one test in their order.
  std::sort(names.begin(), names.end(), [](const TestRef* a, const TestRef* b) {
    const int order = a->name().compare(b->name());
    return order < 0 || (order == 0 && a->repeat_index() < b->repeat_index());
  });

  out.append(heading);
  for (const TestRef* name : names) {
    out.append("    ");
    put_shown_name(out, name->name());
    out.append(name->repeat_suffix().view());
    out.append("\n");
  }
  // The appends above are not checked one by one; the section's status comes from here.
  return out.finish();
}

// The verdict looks at the failed count alone, so a run with no tests, or with only ignored ones,
// says "ok".
Status put_summary(ReportSink& sink, const RunTally& tally, bool colored) {
  VESK_TRY(sink.put_plain("\ntest result: "));
  if (tally.failed == 0) {
    VESK_TRY(sink.put_colored("ok", ColorRole::Ok, colored));
  } else {
    VESK_TRY(sink.put_colored("FAILED", ColorRole::Failed, colored));
  }
  // Depends on retries being in use, not on the count: with retries and no flaky test the line
  // still says "0 flaky; ".
  const std::string flaky = tally.retries ? std::to_string(tally.flaky) + " flaky; " : "";
  VESK_TRY(sink.put_plain(". " + std::to_string(tally.passed) + " passed; " +
                          std::to_string(tally.failed) + " failed; " + flaky +
                          std::to_string(tally.ignored) + " ignored; " +
                          std::to_string(tally.measured) + " measured; " +
                          std::to_string(tally.filtered_out) + " filtered out"));
  if (tally.exec_time) {
    VESK_TRY(sink.put_plain("; finished in " + tally.exec_time->to_string()));
  }
  return sink.put_plain("\n\n");
}

Status put_listing_line(ReportSink& sink, const TestDescriptor& desc, std::string_view kind) {
  return sink.put_plain(shown_name(desc.name) + ": " + std::string(kind) + "\n");
}

void put_raw_test_name(RawWriter& out, const TestRef& test, std::uint64_t name_width) noexcept {
  out.append("test ");
  put_shown_name(out, test.name());
  out.append(test.repeat_suffix().view());
  if (test.name_alignment() == NameAlignment::RightPadded) {
    // Pads one space at a time, since a padded std::string would allocate.
    for (std::uint64_t width = test.name().size(); width < name_width; ++width) out.append(" ");
  }
  // The TestRef's own ignore() is asked before the registered descriptor is consulted for a label.
  const std::optional<std::string_view> mode =
      test.ignore() ? std::nullopt : mode_text(test.registered());
  if (mode) {
    out.append(" - ");
    out.append(*mode);
  }
  out.append(" ... ");
}

void put_raw_red(RawWriter& out, std::string_view word, const ReportSink::RawTarget& target,
                 bool colored) noexcept {
  // One flag guards both sequences, so a reset is never written without the red before it.
  const bool escaped = colored && !target.red.empty();
  if (escaped) out.append(target.red);
  out.append(word);
  if (escaped) out.append(target.reset);
}

void put_not_run(RawWriter& out, std::uint64_t count) noexcept {
  if (count == 0) return;
  out.append("\n");
  out.append_decimal(count);
  out.append(count == 1 ? " test not run\n" : " tests not run\n");
}

namespace {

/// The entries of a crash section in one sequence: the tally's, then the running tests.
class SectionEntries {
 public:
  // Keeps a reference and a pointer, not copies, so both arguments must outlive this object. A
  // null report leaves just the tally's entries.
  SectionEntries(const std::vector<TestWithOutput>& entries, const CrashReport* report) noexcept
      : entries_(entries), report_(report) {}

  [[nodiscard]] std::size_t size() const noexcept {
    return entries_.size() + (report_ != nullptr ? report_->running.size() : 0);
  }
  // `i` must be below size(). With 3 entries and 2 running tests, index 4 is running[1]; with a
  // null report the second return is never reached.
  [[nodiscard]] const TestRef& test(std::size_t i) const noexcept {
    if (i < entries_.size()) return entries_[i].first;
    return report_->running[i - entries_.size()].desc;
  }
  [[nodiscard]] std::string_view name(std::size_t i) const noexcept { return test(i).name(); }
  /// The output block of entry `i`, if it has one.
  void put_block(RawWriter& out, std::size_t i) const noexcept {
    if (i < entries_.size()) {
      // A finished test that printed nothing gets no block, while a running test gets one even
      // without output, to carry its reason line.
      if (entries_[i].second.empty()) return;
      put_block_head(out, test(i));
      put_decoded(out, entries_[i].second);  // Reads the chunks; allocates nothing.
    } else {
      const CrashedTest& crashed = report_->running[i - entries_.size()];
      put_block_head(out, crashed.desc);
      put_lossy_utf8(out, crashed.output);
      report_->put_reason(out, crashed);
    }
    out.append("\n");
  }
  // Must agree with put_block: one running test is enough, whatever it printed.
  [[nodiscard]] bool any_block() const noexcept {
    if (report_ != nullptr && !report_->running.empty()) return true;
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const TestWithOutput& entry) { return !entry.second.empty(); });
  }

 private:
  static void put_block_head(RawWriter& out, const TestRef& test) noexcept {
    out.append("---- ");
    put_shown_name(out, test.name());
    out.append(test.repeat_suffix().view());
    out.append(" stdout ----\n");
  }

  const std::vector<TestWithOutput>& entries_;
  const CrashReport* report_;
};

/// The names in byte order, ties by position, found by repeated selection: no scratch memory.
void put_sorted_names(RawWriter& out, const SectionEntries& entries) noexcept {
  // Position as the last tie-break makes this a strict order with no two entries equal. Without
  // it, an entry tying with `last` would be skipped, and a later pass could find no `next`.
  const auto before = [&](std::size_t a, std::size_t b) {
    const int order = entries.name(a).compare(entries.name(b));
    const std::uint32_t repeat_a = entries.test(a).repeat_index();
    const std::uint32_t repeat_b = entries.test(b).repeat_index();
    return order < 0 || (order == 0 && (repeat_a < repeat_b || (repeat_a == repeat_b && a < b)));
  };
  std::size_t last = 0;
  // Each pass picks the smallest entry that comes after `last`. For the names b, a, c the passes
  // pick indexes 1, 0 and 2. The time grows with the square of the count, the price of using no
  // memory.
  for (std::size_t written = 0; written < entries.size(); ++written) {
    // size() stands for "none found yet"; it is no valid index, so it must be replaced before the
    // name is written.
    std::size_t next = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // `last` means nothing on the first pass, so every entry is a candidate then.
      if (written != 0 && !before(last, i)) continue;
      if (next == entries.size() || before(i, next)) next = i;
    }
    out.append("    ");
    put_shown_name(out, entries.name(next));
    out.append(entries.test(next).repeat_suffix().view());
    out.append("\n");
    last = next;
  }
}

void put_heading(RawWriter& out, std::string_view title) noexcept {
  out.append("\n");
  out.append(title);
  out.append(":\n");
}

}  // namespace

// Follows put_section's layout step by step, so a change to the layout of one belongs in the other
// too.
void put_crash_section(RawWriter& out, const std::vector<TestWithOutput>& entries,
                       const CrashReport* report, std::string_view title) noexcept {
  const SectionEntries all(entries, report);
  put_heading(out, title);
  if (all.any_block()) {
    out.append("\n");
    for (std::size_t i = 0; i < all.size(); ++i) all.put_block(out, i);
  }
  put_heading(out, title);
  put_sorted_names(out, all);
}

void put_crash_summary(RawWriter& out, const RunTally& tally, const CrashReport& report,
                       const ReportSink::RawTarget& target, bool colored) noexcept {
  out.append("\ntest result: ");
  // The run did not complete, whatever the counts say.
  put_raw_red(out, "FAILED", target, colored);
  out.append(". ");
  out.append_decimal(tally.passed);
  out.append(" passed; ");
  // Tests caught running never reached the tally, so they are added here: 2 failed and 3 running
  // give "5 failed".
  out.append_decimal(tally.failed + report.running.size());
  out.append(" failed; ");
  if (tally.retries) {
    out.append_decimal(tally.flaky);
    out.append(" flaky; ");
  }
  out.append_decimal(tally.ignored);
  out.append(" ignored; ");
  out.append_decimal(tally.measured);
  out.append(" measured; ");
  out.append_decimal(tally.filtered_out);
  // Unlike put_summary, the time is not optional here: it comes from the crash report's elapsed
  // time, not from tally.exec_time.
  out.append(" filtered out; finished in ");
  put_seconds(out, report.elapsed, 2);
  out.append("\n\n");
}

}  // namespace vesk::runner::human_report
