// The help text, laid out from the option table.
#include "runner/cli/help_text.hpp"

#include <cstddef>

namespace vesk::runner {
namespace {

// Head and row together make an entry at most 78 columns wide (24 + 54), unless a single word is
// longer than a row. Both are counted in bytes.
constexpr std::size_t head_width = 24;
constexpr std::size_t row_width = 54;

// Two line ends come first: with the one that closes the last option entry they leave two blank
// lines before this text.
constexpr std::string_view filter_text =
    "\n\n"
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n";

// Where unstable options are allowed, filters and --skip patterns may be globs.
constexpr std::string_view glob_text =
    "\n"
    "A FILTER that holds * or ? is a glob, as in the shells, matched against the\n"
    "whole name: * stands for any text, ? for one character, [...] for one of a\n"
    "set. With --exact every FILTER is a whole name, * and ? included.\n";

constexpr std::string_view closing_text =
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    TestFunction     - A plain test: its function takes no arguments and\n"
    "                       returns a TestFnOutcome.\n"
    "    BenchFunction    - A benchmark: its function takes one argument, the\n"
    "                       Bencher& that drives the measured code.\n"
    "    expected_failure - The test passes only if its code raises a failure;\n"
    "                       ExpectedFailure::with_message(text) also requires the\n"
    "                       failure text to contain `text`.\n"
    "    ignore           - The runner skips the test in normal runs; run it\n"
    "                       with --ignored or --include-ignored.\n";

// Only these six ASCII bytes separate words, whatever the locale. The bytes of a multi-byte UTF-8
// character match none of them, so wrapping cannot cut a character in two.
bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Appends the rows of one source line to `rows`; a line without words adds none.
void wrap_line(std::string_view line, std::vector<std::string>& rows) {
  std::string row;
  std::size_t at = 0;
  while (at < line.size()) {
    if (is_space(line[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < line.size() && !is_space(line[end])) ++end;
    const std::string_view word = line.substr(at, end - at);
    // Words are rejoined by one space, so runs of spaces used to align a source text are lost:
    // "auto   = colorize" becomes "auto = colorize".
    if (row.empty()) {
      row = word;
    } else if (row.size() + 1 + word.size() <= row_width) {
      row += ' ';
      row += word;
    } else {
      // A word longer than 54 bytes is not broken; it gets a row of its own and overruns the
      // width. `row` is assigned afresh right after the move, so its moved-from state is never
      // read.
      rows.push_back(std::move(row));
      row = word;
    }
    at = end;
  }
  if (!row.empty()) rows.push_back(std::move(row));
}

// The --format entry: the names as the hint, a line per format after the row's own description.
std::string format_entry(const OptionRow& row, std::span<const FormatOption> formats,
                         bool allowed) {
  std::string hint;
  std::string description(row.description);
  for (const FormatOption& format : formats) {
    if (!format.offered(allowed)) continue;
    // An empty hint marks the first offered format. The ';' thus ends the line of the format
    // before, and the last line gets none.
    if (!hint.empty()) {
      hint += '|';
      description += ';';
    }
    hint += format.name;
    description += '\n';
    description += format.name;
    description += " = ";
    description += format.help_line(allowed);
  }
  // The copy's views point into the two local strings, so it must not outlive this function;
  // help_entry returns a string of its own.
  OptionRow listed = row;
  listed.hint = hint;
  listed.description = description;
  listed.allowed_description = {};
  return help_entry(listed);
}

}  // namespace

std::vector<std::string> wrap_description(std::string_view description) {
  std::vector<std::string> rows;
  std::string_view rest = trim(description);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    wrap_line(line, rows);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return rows;
}

std::string help_entry(const OptionRow& option) {
  std::string entry = "    ";
  if (option.short_name != '\0') {
    entry += '-';
    entry += option.short_name;
    // With no long name the hint follows after one space: "    -Z unstable-options" is 23 bytes
    // and just fits the head.
    entry += option.long_name.empty() ? " " : ", ";
  } else {
    entry += "    ";
  }
  if (!option.long_name.empty()) {
    entry += "--";
    entry += option.long_name;
    entry += ' ';
  }
  entry += option.hint;
  const std::string indent(head_width, ' ');
  // A head of 24 bytes or more leaves no gap before the description, which then starts on the next
  // line. "--list" gives 15 bytes and is padded; "--include-ignored" gives 26 and breaks.
  if (entry.size() < head_width) {
    entry.resize(head_width, ' ');
  } else {
    entry += '\n';
    entry += indent;
  }
  const std::vector<std::string> rows = wrap_description(option.description);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) entry += '\n' + indent;
    entry += rows[i];
  }
  return entry;
}

std::string help_text(std::string_view program, std::span<const FormatOption> formats,
                      UnstableOptions unstable_options) {
  const bool allowed = unstable_options == UnstableOptions::allowed;
  std::string text = "Usage: ";
  text += program;
  text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  for (const OptionRow& option : option_table()) {
    if (option.hidden || !offered(option, allowed)) continue;
    // Works on a copy because help_entry reads only `description`; the wording for this kind of
    // executable has to be settled before the call.
    OptionRow shown = option;
    shown.description = option.description_in(allowed);
    text +=
        option.id == OptionId::Format ? format_entry(shown, formats, allowed) : help_entry(shown);
    text += '\n';
  }
  text += filter_text;
  // In gated executables patterns are plain substrings, so the glob rules would be untrue there.
  if (allowed) text += glob_text;
  text += closing_text;
  return text;
}

}  // namespace vesk::runner
