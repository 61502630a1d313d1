// The format table.
#include "runner/formatters/report_formats.hpp"

#include <array>
#include <utility>

#include "runner/formatters/json_report.hpp"
#include "runner/formatters/junit_report.hpp"
#include "runner/formatters/pretty_report.hpp"
#include "runner/formatters/tap_report.hpp"
#include "runner/formatters/terse_report.hpp"

namespace vesk::runner {
namespace {

// Maps each format name to its command-line option and to two factories, one for a run's report
// and one for a listing, in a table built at compile time. Small function templates wrap the
// constructors so that entries share the same pointer types; JsonReport takes no settings and
// therefore has functions of its own. Lookups return spans and references into this static table,
// so callers may hold them for the life of the program. The order matters, because the first entry
// is also the fallback for an unknown name.
template <class Format>
std::unique_ptr<ReportFormatter> report(std::unique_ptr<ReportSink> sink,
                                        const ReportSettings& settings) {
  return std::make_unique<Format>(std::move(sink), settings);
}

std::unique_ptr<ReportFormatter> json_report(std::unique_ptr<ReportSink> sink,
                                             const ReportSettings& /*settings*/) {
  return std::make_unique<JsonReport>(std::move(sink));
}

// Listings are never coloured, padded, multithreaded or timed: the default settings.
template <class Format>
std::unique_ptr<TestLister> listing(std::unique_ptr<ReportSink> sink) {
  return std::make_unique<Format>(std::move(sink), ReportSettings{});
}

std::unique_ptr<TestLister> json_listing(std::unique_ptr<ReportSink> sink) {
  return std::make_unique<JsonReport>(std::move(sink));
}

constexpr Stability unstable = Stability::Unstable;

constexpr std::array table{
    ReportFormatEntry{{"pretty", Stability::Stable, false, "Print verbose output"},
                      &report<PrettyReport>,
                      &listing<PrettyReport>},
    ReportFormatEntry{{"terse", Stability::Stable, false, "Display one character per test"},
                      &report<TerseReport>,
                      &listing<TerseReport>},
    ReportFormatEntry{
        {"json", unstable, true, "Output a json document", false, "Output JSON lines"},
        &json_report,
        &json_listing},
    // A JUnit document describes a run, so a JUnit listing is the pretty listing.
    ReportFormatEntry{{"junit", unstable, true, "Output a JUnit document"},
                      &report<JunitReport>,
                      &listing<PrettyReport>},
    // Only where unstable options are allowed, so the gated help and errors stay as they were.
    // A TAP stream describes a run, so its listing is the pretty listing.
    ReportFormatEntry{{"tap", Stability::Stable, true, "Output a TAP (version 14) stream", true},
                      &report<TapReport>,
                      &listing<PrettyReport>},
};

// Copied out of the table because a span of FormatOption needs the options next to each other,
// while in the table factory pointers lie between them. Deriving the copy keeps names and order in
// step with the table.
constexpr std::array<FormatOption, table.size()> options = [] {
  std::array<FormatOption, table.size()> out{};
  for (std::size_t i = 0; i < table.size(); ++i) out[i] = table[i].option;
  return out;
}();

constexpr bool has_format(std::string_view name) {
  for (const ReportFormatEntry& entry : table) {
    if (entry.option.name == name) return true;
  }
  return false;
}

// Compares each pair once by starting `j` after `i`, six comparisons for four entries. With a
// duplicate name, report_format would stop at the earlier entry and the later one could never be
// chosen.
constexpr bool names_are_unique() {
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t j = i + 1; j < table.size(); ++j) {
      if (table[i].option.name == table[j].option.name) return false;
    }
  }
  return true;
}

// Named elsewhere: the default, the -q alias, and the document an engine asks for.
static_assert(table.front().option.name == "pretty");
static_assert(has_format("terse") && has_format("junit"));
static_assert(names_are_unique());

}  // namespace

std::span<const ReportFormatEntry> report_formats() noexcept {
  return table;
}

std::span<const FormatOption> format_options() noexcept {
  return options;
}

// The fallback means a caller gets a usable entry and needs no null check, but also that a
// misspelt name silently selects "pretty".
const ReportFormatEntry& report_format(std::string_view name) noexcept {
  for (const ReportFormatEntry& entry : table) {
    if (entry.option.name == name) return entry;
  }
  return table.front();
}

}  // namespace vesk::runner
