// The help text: compared whole with the expected file, and checked against its layout rule.
#include <array>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <vesk/test.hpp>

#include "runner/cli/command_line.hpp"
#include "runner/cli/help_text.hpp"
#include "runner/cli/option_table.hpp"
#include "runner/formatters/report_formats.hpp"
#include "tests/support/golden.hpp"

namespace help {
namespace {

using namespace vesk;
using namespace vesk::runner;

// Checks the runner's help text whole against a stored file, by the shape and order of its option
// rows, and through the two helpers that wrap a description and lay out one entry. The layout test
// cuts the text into lines, keeps the rows under "Options:" and walks them, while the order test
// searches the uncut text for each row of the option table. Both run once for gated and once for
// allowed executables.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The option rows: from the line after "Options:" to the first empty line.
std::vector<std::string> option_rows(const std::string& text) {
  const std::vector<std::string> lines = lines_of(text);
  std::vector<std::string> rows;
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "Options:") ++at;
  // The extra step skips the heading itself. Without a heading the index is already past the end,
  // so no rows come back and the row count check of the layout test fails.
  for (++at; at < lines.size() && !lines[at].empty(); ++at) rows.push_back(lines[at]);
  return rows;
}

VESK_TEST(matches_the_expected_text_exactly) {
  test_support::expect_golden(help_text("vesk-gemm-e2e", format_options()),
                              test_support::Golden("tests/cli/data/help.txt"));
}

void expect_column_layout(const std::vector<std::string>& rows) {
  vesk::check_gt(rows.size(), 23U);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    auto note = vesk::context("row: '", row, "'");
    VESK_CHECK(row.starts_with("    "));
    // A row opens an entry if a short option stands in column 4 or a lone long option in column 8;
    // a continuation row has blanks in both places.
    const bool head = row[4] != ' ' || row.substr(4, 6) == "    --";
    if (head && row.size() >= 24 && (row[23] != ' ' || row.size() == 24)) {
      // A head of 24 characters or more (its space included) stands alone; the rows follow.
      vesk::check_lt(i + 1, rows.size());
      VESK_EXPECT(rows[i + 1].starts_with(std::string(24, ' ')));
      continue;
    }
    // Past this check the indexes 23 and 24 and the cut at 24 are in range.
    vesk::check_gt(row.size(), 24U);
    vesk::expect_eq(row[23], ' ');
    vesk::expect_ne(row[24], ' ');
    const std::string description = row.substr(24);
    // A single word longer than 54 bytes cannot be wrapped, so the limit holds only for
    // descriptions with a space in them.
    if (description.find(' ') != std::string::npos) {
      vesk::expect_le(description.size(), 54U);
    }
    if (!head) {
      vesk::expect_eq(row.substr(0, 24), std::string(24, ' '));
    }
  }
}

// Every option the executable offers but the hidden one, in table order; the others are absent.
void expect_offered_rows_in_order(const std::string& text, bool unstable_allowed) {
  std::size_t previous = 0;
  for (const OptionRow& option : option_table()) {
    // The trailing space ends the name, so that "--shuffle" is not found inside "--shuffle-seed".
    const std::string head = option.long_name.empty()
                                 ? "-" + std::string(1, option.short_name) + " "
                                 : "--" + std::string(option.long_name) + " ";
    // A name counts only behind the indent or behind the ", " that follows a short option, so a
    // mention inside a sentence is passed over.
    const std::size_t found = text.find("    " + head) == std::string::npos
                                  ? text.find(", " + head)
                                  : text.find("    " + head);
    if (option.hidden || !offered(option, unstable_allowed)) {
      vesk::expect_eq(found, std::string::npos, head);
      continue;
    }
    vesk::check_ne(found, std::string::npos, head);
    vesk::expect_gt(found, previous, head);
    previous = found;
  }
  VESK_EXPECT(text.starts_with("Usage: p [OPTIONS] [FILTERS...]\n\nOptions:\n"));
}

constexpr std::array modes{UnstableOptions::gated, UnstableOptions::allowed};

VESK_TEST(every_row_keeps_the_twenty_four_and_fifty_four_column_layout) {
  for (const UnstableOptions mode : modes) {
    auto note = vesk::context(mode == UnstableOptions::gated ? "gated" : "allowed");
    expect_column_layout(option_rows(help_text("p", format_options(), mode)));
  }
}

VESK_TEST(lists_every_offered_option_but_the_hidden_one_in_table_order) {
  for (const UnstableOptions mode : modes) {
    auto note = vesk::context(mode == UnstableOptions::gated ? "gated" : "allowed");
    expect_offered_rows_in_order(help_text("p", format_options(), mode),
                                 mode == UnstableOptions::allowed);
  }
}

VESK_TEST(descriptions_wrap_greedily_at_fifty_four_bytes) {
  // Lengths around the limit: 52 + 1 + 1 is 54 and stays on one row, 1 + 1 + 53 is 55 and breaks,
  // and a word of 55 keeps a row to itself, uncut.
  const std::string word54(54, 'w');
  const std::string word53(53, 'v');
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"  one   two\t three  ", {"one two three"}},
      {"first\r\n\n\n  \nsecond", {"first", "second"}},
      {"a " + word53, {"a", word53}},
      {std::string(52, 'x') + " y", {std::string(52, 'x') + " y"}},
      {"a " + word54 + " b", {"a", word54, "b"}},
      {word54 + "w c", {word54 + "w", "c"}},
      {"", {}},
  };
  for (const auto& [description, rows] : cases) {
    vesk::expect_eq(wrap_description(description), rows,
                    std::string("description: '") + description + "'");
  }
}

VESK_TEST(entry_heads_are_padded_or_broken_at_twenty_four_columns) {
  const std::string indent(24, ' ');
  const OptionRow ignored{OptionId::Ignored, '\0', "ignored", "", "Run only ignored tests"};
  const OptionRow long_head{OptionId::IncludeIgnored, '\0', "include-ignored", "", "Run"};
  const OptionRow short_only{OptionId::Unstable, 'Z', "", "unstable-options", "one\ntwo"};
  // The first head takes 8 + 9 = 17 columns and is padded to 24. The second takes 8 + 17 = 25, so
  // its description starts on the next row. The third takes 4 + 19 = 23, which leaves just one
  // space before column 24.
  vesk::expect_eq(help_entry(ignored), "        --ignored       Run only ignored tests");
  vesk::expect_eq(help_entry(long_head), "        --include-ignored \n" + indent + "Run");
  vesk::expect_eq(help_entry(short_only), "    -Z unstable-options one\n" + indent + "two");
}

}  // namespace
}  // namespace help
