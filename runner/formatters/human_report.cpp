// Pieces shared by the pretty and terse formats.
#include "runner/formatters/human_report.hpp"

#include <algorithm>

#include "runner/formatters/report_settings.hpp"
#include "runner/formatters/text.hpp"
#include "runtime/utf8.hpp"

namespace vesk::runner::human_report {

std::string display_name(const TestDescriptor& desc, std::uint64_t name_width) {
  std::string name = desc.name;
  if (desc.name_alignment == NameAlignment::RightPadded && name.size() < name_width) {
    name.resize(static_cast<std::size_t>(name_width), ' ');
  }
  return name;
}

std::optional<std::string_view> mode_text(const TestDescriptor& desc) {
  if (desc.ignore) return {};
  if (desc.expected_failure.kind != ExpectedFailure::Kind::NotExpected) return "should panic";
  if (desc.expects_compile_failure) return "compile fail";
  if (desc.compile_only) return "compile";
  return {};
}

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
  if (shuffle_seed) text += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  text += "\n";
  return sink.put_plain(text);
}

Status put_running_long(ReportSink& sink, const TestDescriptor& desc,
                        std::chrono::nanoseconds delay) {
  return sink.put_plain("test " + desc.name + " has been running for over " + delay_text(delay) +
                        "\n");
}

Status put_section(ReportSink& sink, const std::vector<TestWithOutput>& entries,
                   std::string_view title) {
  const std::string heading = "\n" + std::string(title) + ":\n";
  std::string blocks;
  for (const auto& [desc, output] : entries) {
    if (output.empty()) continue;
    blocks += "---- " + desc.name + " stdout ----\n";
    blocks += runtime::decode_utf8_lossy(output);
    blocks += "\n";
  }
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.emplace_back(entry.first.name);
  std::sort(names.begin(), names.end());

  std::string text = heading;
  if (!blocks.empty()) text += "\n" + blocks;
  text += heading;
  for (const std::string_view name : names) {
    text += "    ";
    text += name;
    text += "\n";
  }
  return sink.put_plain(text);
}

Status put_summary(ReportSink& sink, const RunTally& tally, bool colored) {
  VESK_TRY(sink.put_plain("\ntest result: "));
  if (tally.failed == 0) {
    VESK_TRY(sink.put_colored("ok", ColorRole::Ok, colored));
  } else {
    VESK_TRY(sink.put_colored("FAILED", ColorRole::Failed, colored));
  }
  VESK_TRY(sink.put_plain(
      ". " + std::to_string(tally.passed) + " passed; " + std::to_string(tally.failed) +
      " failed; " + std::to_string(tally.ignored) + " ignored; " + std::to_string(tally.measured) +
      " measured; " + std::to_string(tally.filtered_out) + " filtered out"));
  if (tally.exec_time) {
    VESK_TRY(sink.put_plain("; finished in " + tally.exec_time->to_string()));
  }
  return sink.put_plain("\n\n");
}

Status put_listing_line(ReportSink& sink, const TestDescriptor& desc, std::string_view kind) {
  return sink.put_plain(desc.name + ": " + std::string(kind) + "\n");
}

}  // namespace vesk::runner::human_report
