// The facts of a failure, read from its report.
#include "runner/formatters/failure_facts.hpp"

#include <charconv>
#include <optional>

namespace vesk::runner {
namespace {

// The spaces on both sides are part of the match, so the location begins right after the marker.
constexpr std::string_view heading_marker = " panicked at ";

// Strips CR and LF from both ends but keeps spaces and inner breaks. The result is a view into
// `text`, empty when there is nothing but line breaks.
std::string_view without_line_breaks(std::string_view text) {
  const std::size_t first = text.find_first_not_of("\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of("\r\n") - first + 1);
}

std::string_view first_line_of(std::string_view text) {
  text = without_line_breaks(text);
  return text.substr(0, text.find('\n'));
}

// The piece must be digits to its end: "12" gives 12, while "", "12a" and a value over 64 bits
// give nothing.
std::optional<std::uint64_t> number(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

/// The report in `output`: its heading's location, and the text from the heading on.
struct Report {
  // The views point into the searched output, so a Report must not outlive it.
  std::string_view file;
  std::uint64_t line = 0;
  std::string_view message;
  std::string_view text;
};

// "FILE:LINE:COL:" ends the heading; a file name may hold colons itself, so it is read from the
// right.
std::optional<Report> first_report(std::string_view output) {
  const std::size_t marker = output.find(heading_marker);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::size_t heading_start = output.rfind('\n', marker) + 1;  // npos + 1 is 0.
  const std::size_t place_start = marker + heading_marker.size();
  const std::size_t heading_end = std::min(output.find('\n', place_start), output.size());
  std::string_view place = output.substr(place_start, heading_end - place_start);
  if (!place.ends_with(':')) return std::nullopt;
  place.remove_suffix(1);
  // In "src/a.cpp:12:5:", with its last colon removed, column_colon is 12 and line_colon 9, which
  // leaves "src/a.cpp", 12 and 5.
  const std::size_t column_colon = place.rfind(':');
  // Refusing 0 keeps column_colon - 1 below from wrapping around to npos.
  if (column_colon == std::string_view::npos || column_colon == 0) return std::nullopt;
  const std::size_t line_colon = place.rfind(':', column_colon - 1);
  if (line_colon == std::string_view::npos || line_colon == 0) return std::nullopt;
  const std::optional<std::uint64_t> line =
      number(place.substr(line_colon + 1, column_colon - line_colon - 1));
  if (!line || !number(place.substr(column_colon + 1))) return std::nullopt;
  const std::string_view rest = output.substr(heading_end);
  // `rest` starts with the heading's own newline, which first_line_of drops, so the message is the
  // next line that isn't empty.
  return Report{place.substr(0, line_colon), *line, first_line_of(rest),
                without_line_breaks(output.substr(heading_start))};
}

std::string_view outcome_text(const TestOutcome& outcome, std::string_view output) {
  using Kind = TestOutcome::Kind;
  if (outcome.kind == Kind::TimedOut) return "time limit exceeded";
  if (outcome.kind == Kind::FailedWithMessage) return without_line_breaks(outcome.message);
  return without_line_breaks(output);
}

}  // namespace

FailureFacts failure_facts(const TestDescriptor& desc, const TestOutcome& outcome,
                           std::string_view output) {
  FailureFacts facts{desc.source_path, desc.start_line, {}, {}};
  const std::optional<Report> report = first_report(output);
  if (report) {
    facts.file = report->file;
    facts.line = report->line;
  }
  // A mismatched expected failure's message says more than the report it came with.
  const bool report_tells = report && outcome.kind == TestOutcome::Kind::Failed;
  // Only the text depends on report_tells: an outcome with its own message still takes the file
  // and line of a report found in the output.
  facts.text = report_tells ? report->text : outcome_text(outcome, output);
  facts.first_line = report_tells ? report->message : first_line_of(facts.text);
  // The first line is settled before the text, which may borrow it: with no output at all, both
  // become "test failed".
  if (facts.first_line.empty()) facts.first_line = "test failed";
  if (facts.text.empty()) facts.text = facts.first_line;
  return facts;
}

}  // namespace vesk::runner
