// Properties every report format shares, checked over every entry of the format table.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <vesk/test.hpp>

#include "runner/cli/command_line.hpp"
#include "runner/console/console.hpp"
#include "runner/formatters/report_formats.hpp"
#include "tests/support/described.hpp"

namespace all_formats {
namespace {

using namespace vesk;
using namespace vesk::runner;
using test_support::described;

/// Counts write attempts; from attempt number `fail_at` on (0-based), every write fails.
class CountingSink final : public ReportSink {
 public:
  // The sink is handed over to the formatter, so the count and the text live with the caller, who
  // reads them afterwards. Both must outlive the formatter.
  CountingSink(std::size_t* attempts, std::string* text, std::optional<std::size_t> fail_at)
      : attempts_(attempts), text_(text), fail_at_(fail_at) {}

 private:
  Status write_impl(std::string_view bytes) override {
    // A failed attempt is counted too. With `fail_at` 2, attempts 0 and 1 append their bytes,
    // attempt 2 returns the error, and the count stands at 3.
    const std::size_t attempt = (*attempts_)++;
    if (fail_at_ && attempt >= *fail_at_) return IoError{"injected"};
    text_->append(bytes);
    return ok_status();
  }

  std::size_t* attempts_;
  std::string* text_;
  std::optional<std::size_t> fail_at_;
};

/// Every entry of the format table, each test named after the format.
std::vector<vesk::Case<const ReportFormatEntry*>> every_format() {
  // Each case holds the address of a table entry, which lets the command line test below compare
  // entries by identity.
  std::vector<vesk::Case<const ReportFormatEntry*>> formats;
  for (const ReportFormatEntry& format : report_formats())
    formats.push_back(vesk::case_of(std::string(format.option.name), &format));
  return formats;
}

// The first argument of `RunStart`, 4, matches the four results below. One plain failure and one
// failure with a message make the run as a whole unsuccessful.
std::vector<RunEvent> mixed_run() {
  std::vector<RunEvent> events{event::FilteredOut{1}, event::RunStart{4, 7}};
  const std::pair<const char*, TestOutcome> results[] = {
      {"tests::passes", TestOutcome::passed()},
      {"tests::fails", TestOutcome::failed()},
      {"tests::explains", TestOutcome::failed_with("test did not panic as expected")},
      {"tests::ignored", TestOutcome::ignored()},
  };
  for (const auto& [name, outcome] : results) {
    events.emplace_back(event::TestStarting{described(name).kept()});
    // The byte 0xff never occurs in valid UTF-8, so finding it in a report means that captured
    // output went through unescaped.
    events.emplace_back(event::TestFinished{TestCompletion{
        0, described(name).kept(), outcome, std::chrono::milliseconds(3), "out\xff\n"}});
  }
  return events;
}

// After `drive`, exactly one of `error` and `success` is set. `text` and `attempts` hold what was
// reached up to that point.
struct Driven {
  std::string text;
  std::size_t attempts = 0;
  std::optional<IoError> error;
  std::optional<bool> success;
};

/// Drives one formatter through `events` and end_run, stopping at the first error as the
/// console does.
Driven drive(const ReportFormatEntry& format, const std::vector<RunEvent>& events,
             std::optional<std::size_t> fail_at = {}) {
  // Declared before the formatter, whose sink writes through pointers into it, so that it is
  // destroyed after the formatter.
  Driven driven;
  auto formatter =
      format.make_report(std::make_unique<CountingSink>(&driven.attempts, &driven.text, fail_at),
                         {.time_options = TimeOptions{}});
  RunTally tally;
  for (const RunEvent& event : events) {
    // The same tally goes through every event and then to `end_run`. An error here returns at
    // once, so `end_run` is not called after a failed write.
    if (Status status = apply_run_event(event, *formatter, tally); !status.ok()) {
      driven.error = status.error();
      return driven;
    }
  }
  tally.exec_time = RunDuration{std::chrono::milliseconds(5)};
  IoResult<bool> result = formatter->end_run(tally);
  if (result.ok()) {
    driven.success = result.value();
  } else {
    driven.error = result.error();
  }
  return driven;
}

// The tests below run once per entry: an empty table would leave them nothing to check.
VESK_TEST(the_table_has_formats) {
  VESK_CHECK(!report_formats().empty());
}

VESK_TEST_EACH(report_the_run_and_its_result, every_format(), format) {
  const Driven failing = drive(*format, mixed_run());
  VESK_CHECK(!failing.error);
  // An optional without a value does not equal false, so this also fails if the run gave no
  // result.
  vesk::expect_eq(failing.success, false);
  vesk::expect_ne(failing.text.find("tests::fails"), std::string::npos);
  // Captured output is never shown as raw invalid bytes.
  vesk::expect_eq(failing.text.find('\xff'), std::string::npos);

  // A run of no tests still succeeds and still has to print something.
  const Driven empty = drive(*format, {event::FilteredOut{0}, event::RunStart{0, std::nullopt}});
  VESK_CHECK(!empty.error);
  vesk::expect_eq(empty.success, true);
  VESK_EXPECT(!empty.text.empty());
}

VESK_TEST_EACH(a_write_error_is_returned_and_nothing_more_is_written, every_format(), format) {
  // A run without failures counts the writes, then each one is made to fail in turn. For 3 writes,
  // `fail_at` takes 0, 1 and 2, and the attempts must end at 1, 2 and 3.
  const std::size_t writes = drive(*format, mixed_run()).attempts;
  // With no writes the loop would check nothing and the test would pass.
  vesk::check_gt(writes, 0U);
  for (std::size_t fail_at = 0; fail_at < writes; ++fail_at) {
    auto note = vesk::context("failing write ", fail_at);
    const Driven driven = drive(*format, mixed_run(), fail_at);
    // A check and not an expectation, because the next line dereferences the error.
    VESK_CHECK(driven.error.has_value());
    vesk::expect_eq(driven.error->description, "injected");
    // The sink goes on counting after its first failure, so a formatter that kept writing would
    // push the count past this.
    vesk::expect_eq(driven.attempts, fail_at + 1);
  }
}

VESK_TEST_EACH(list_the_tests, every_format(), format) {
  std::size_t attempts = 0;
  std::string text;
  auto lister =
      format->make_listing(std::make_unique<CountingSink>(&attempts, &text, std::nullopt));
  ListingTally tally;
  // Agrees with the single test listed between the beginning and the end.
  tally.tests = 1;
  VESK_CHECK(lister->begin_listing().ok());
  VESK_CHECK(lister->list_test(described("tests::listed").kept(), "test").ok());
  VESK_CHECK(lister->end_listing(tally).ok());
  vesk::expect_ne(text.find("tests::listed"), std::string::npos);
}

// The command line takes its --format values from the table: each entry is chosen by its name,
// one marked unstable only in the unstable mode, one allowed-only only where unstable options
// are allowed (and there without -Z).
VESK_TEST_EACH(each_is_chosen_by_its_name_in_the_mode_it_needs, every_format(), format) {
  const std::vector<std::string> args{"p", "--format=" + std::string(format->option.name)};
  const ParseResult allowed =
      parse_run_options(args, Environment(), format_options(), {}, UnstableOptions::allowed);
  VESK_CHECK(std::holds_alternative<RunOptions>(allowed));
  vesk::expect_eq(&report_format(std::get<RunOptions>(allowed).format), format);
  const ParseResult stable = parse_run_options(args, Environment(), format_options());
  // Looked at before the stability, since such a format is refused here whatever its stability is.
  if (format->option.allowed_only) {
    VESK_CHECK(std::holds_alternative<OptionError>(stable));
    vesk::expect_ne(std::get<OptionError>(stable).text.find("argument for --format must be"),
                    std::string::npos);
    return;
  }
  if (format->option.stability == Stability::Stable) {
    VESK_CHECK(std::holds_alternative<RunOptions>(stable));
    vesk::expect_eq(&report_format(std::get<RunOptions>(stable).format), format);
    return;
  }
  VESK_EXPECT(std::holds_alternative<OptionError>(stable));
  std::vector<std::string> unstable = args;
  // Inserted after the first argument, giving `p -Z unstable-options --format=NAME`.
  unstable.insert(unstable.begin() + 1, {"-Z", "unstable-options"});
  // The variable is passed in an `Environment` object, so the process's own environment stays
  // unchanged for other tests.
  const ParseResult parsed = parse_run_options(
      unstable, Environment(Environment::Variables{{"VESK_BOOTSTRAP", "1"}}), format_options());
  VESK_CHECK(std::holds_alternative<RunOptions>(parsed));
  vesk::expect_eq(&report_format(std::get<RunOptions>(parsed).format), format);
}

}  // namespace
}  // namespace all_formats
