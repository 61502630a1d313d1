// Properties every report format shares, checked over every entry of the format table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/cli/command_line.hpp"
#include "runner/console/console.hpp"
#include "runner/formatters/report_formats.hpp"
#include "tests/support/described.hpp"

namespace vesk::runner {
namespace {

using test_support::described;

/// Counts write attempts; from attempt number `fail_at` on (0-based), every write fails.
class CountingSink final : public ReportSink {
 public:
  CountingSink(std::size_t* attempts, std::string* text, std::optional<std::size_t> fail_at)
      : attempts_(attempts), text_(text), fail_at_(fail_at) {}

 private:
  Status write_impl(std::string_view bytes) override {
    const std::size_t attempt = (*attempts_)++;
    if (fail_at_ && attempt >= *fail_at_) return IoError{"injected"};
    text_->append(bytes);
    return ok_status();
  }

  std::size_t* attempts_;
  std::string* text_;
  std::optional<std::size_t> fail_at_;
};

std::span<const ReportFormatEntry> all_formats() {
  return report_formats();
}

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
    events.emplace_back(event::TestFinished{TestCompletion{
        0, described(name).kept(), outcome, std::chrono::milliseconds(3), "out\xff\n"}});
  }
  return events;
}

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
  Driven driven;
  auto formatter =
      format.make_report(std::make_unique<CountingSink>(&driven.attempts, &driven.text, fail_at),
                         {.time_options = TimeOptions{}});
  RunTally tally;
  for (const RunEvent& event : events) {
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

TEST(AllFormats, ReportTheRunAndItsResult) {
  ASSERT_FALSE(all_formats().empty());
  for (const ReportFormatEntry& format : all_formats()) {
    SCOPED_TRACE(format.option.name);
    const Driven failing = drive(format, mixed_run());
    ASSERT_FALSE(failing.error);
    EXPECT_EQ(failing.success, false);
    EXPECT_NE(failing.text.find("tests::fails"), std::string::npos);
    // Captured output is never shown as raw invalid bytes.
    EXPECT_EQ(failing.text.find('\xff'), std::string::npos);

    const Driven empty = drive(format, {event::FilteredOut{0}, event::RunStart{0, std::nullopt}});
    ASSERT_FALSE(empty.error);
    EXPECT_EQ(empty.success, true);
    EXPECT_FALSE(empty.text.empty());
  }
}

TEST(AllFormats, AWriteErrorIsReturnedAndNothingMoreIsWritten) {
  ASSERT_FALSE(all_formats().empty());
  for (const ReportFormatEntry& format : all_formats()) {
    const std::size_t writes = drive(format, mixed_run()).attempts;
    ASSERT_GT(writes, 0U);
    for (std::size_t fail_at = 0; fail_at < writes; ++fail_at) {
      SCOPED_TRACE("format " + std::string(format.option.name) + ", failing write " +
                   std::to_string(fail_at));
      const Driven driven = drive(format, mixed_run(), fail_at);
      ASSERT_TRUE(driven.error);
      EXPECT_EQ(driven.error->description, "injected");
      EXPECT_EQ(driven.attempts, fail_at + 1);
    }
  }
}

TEST(AllFormats, ListTheTests) {
  ASSERT_FALSE(all_formats().empty());
  for (const ReportFormatEntry& format : all_formats()) {
    SCOPED_TRACE(format.option.name);
    std::size_t attempts = 0;
    std::string text;
    auto lister =
        format.make_listing(std::make_unique<CountingSink>(&attempts, &text, std::nullopt));
    ListingTally tally;
    tally.tests = 1;
    ASSERT_TRUE(lister->begin_listing().ok());
    ASSERT_TRUE(lister->list_test(described("tests::listed").kept(), "test").ok());
    ASSERT_TRUE(lister->end_listing(tally).ok());
    EXPECT_NE(text.find("tests::listed"), std::string::npos);
  }
}

// The command line takes its --format values from the table: each entry is chosen by its name,
// and one marked unstable only in the unstable mode.
TEST(AllFormats, EachIsChosenByItsNameInTheModeItNeeds) {
  for (const ReportFormatEntry& format : all_formats()) {
    SCOPED_TRACE(format.option.name);
    const std::vector<std::string> args{"p", "--format=" + std::string(format.option.name)};
    const ParseResult stable = parse_run_options(args, Environment(), format_options());
    if (format.option.stability == Stability::Stable) {
      ASSERT_TRUE(std::holds_alternative<RunOptions>(stable));
      EXPECT_EQ(&report_format(std::get<RunOptions>(stable).format), &format);
      continue;
    }
    EXPECT_TRUE(std::holds_alternative<OptionError>(stable));
    std::vector<std::string> unstable = args;
    unstable.insert(unstable.begin() + 1, {"-Z", "unstable-options"});
    const ParseResult parsed = parse_run_options(
        unstable, Environment(Environment::Variables{{"VESK_BOOTSTRAP", "1"}}), format_options());
    ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed));
    EXPECT_EQ(&report_format(std::get<RunOptions>(parsed).format), &format);
  }
}

}  // namespace
}  // namespace vesk::runner
