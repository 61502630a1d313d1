// Properties every report format shares, checked over all formats made by make_formatter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/console/console.hpp"
#include "runner/formatters/make_formatter.hpp"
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

const std::vector<ReportFormat>& all_formats() {
  static const std::vector<ReportFormat> formats{ReportFormat::Pretty, ReportFormat::Terse,
                                                 ReportFormat::Json, ReportFormat::Junit};
  return formats;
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
Driven drive(ReportFormat format, const std::vector<RunEvent>& events,
             std::optional<std::size_t> fail_at = {}) {
  Driven driven;
  auto formatter =
      make_formatter(format, {.time_options = TimeOptions{}},
                     std::make_unique<CountingSink>(&driven.attempts, &driven.text, fail_at));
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
  for (const ReportFormat format : all_formats()) {
    SCOPED_TRACE(static_cast<int>(format));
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
  for (const ReportFormat format : all_formats()) {
    const std::size_t writes = drive(format, mixed_run()).attempts;
    ASSERT_GT(writes, 0U);
    for (std::size_t fail_at = 0; fail_at < writes; ++fail_at) {
      SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)) + ", failing write " +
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
  for (const ReportFormat format : all_formats()) {
    SCOPED_TRACE(static_cast<int>(format));
    std::size_t attempts = 0;
    std::string text;
    auto formatter = make_listing_formatter(
        format, std::make_unique<CountingSink>(&attempts, &text, std::nullopt));
    ListingTally tally;
    tally.tests = 1;
    ASSERT_TRUE(formatter->begin_listing().ok());
    ASSERT_TRUE(formatter->list_test(described("tests::listed").kept(), "test").ok());
    ASSERT_TRUE(formatter->end_listing(tally).ok());
    EXPECT_NE(text.find("tests::listed"), std::string::npos);
  }
}

}  // namespace
}  // namespace vesk::runner
