// The TAP stream with hostile names, reasons and texts, driven through the console's event
// handling with a string sink: compared whole, and read back by a TAP consumer.
#include "runner/formatters/tap_report.hpp"

#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "runner/console/console.hpp"
#include "tests/support/described.hpp"
#include "tests/support/validators.hpp"

namespace tap_report {
namespace {

using namespace vesk;
using namespace vesk::runner;

using test_support::described;

// Every completion gets the same leading 0, so the numbers 1 and 2 in the expected stream follow
// the order of the events, not this field.
event::TestFinished finished(TestDescriptor desc, TestOutcome outcome, std::string output = {}) {
  return {TestCompletion{
      0, test_support::kept(std::move(desc)), std::move(outcome), {}, std::move(output)}};
}

std::string tap_run(std::vector<event::TestFinished> results) {
  auto sink = std::make_unique<StringSink>();
  // The sink lives on the heap, so this reference stays good when the pointer moves into the
  // formatter, but only while the formatter lives. The text is therefore returned by value.
  const StringSink& out = *sink;
  TapReport formatter(std::move(sink), ReportSettings{});
  RunTally tally;
  std::vector<RunEvent> events{event::FilteredOut{0}, event::RunStart{results.size(), {}}};
  for (event::TestFinished& result : results) {
    // Reads the descriptor before the next line moves the whole result away.
    events.emplace_back(event::TestStarting{result.completion.desc});
    events.emplace_back(std::move(result));
  }
  for (const RunEvent& event : events) VESK_EXPECT(apply_run_event(event, formatter, tally).ok());
  VESK_EXPECT(formatter.end_run(tally).ok());
  return out.text();
}

// A "#" would start a directive and a line break a new line; C1 controls may not stand in YAML.
VESK_TEST(hostile_texts_stay_on_their_lines) {
  const std::string stream = tap_run({
      finished(described("a#b\\c\nd").source("x.cpp").at(3, 1).kept(), TestOutcome::failed(),
               "\x1b[31m\xc2\x85\xc2\x9f\xef\xbf\xbf\xff\n\nthread 't' (1) panicked at x.cpp:9:2:\n"
               "boom # not a directive\n"),
      finished(described("skipped").kept(), TestOutcome::skipped("why #1\nreally")),
  });
  vesk::expect_eq(stream,
                  "TAP version 14\n"
                  "not ok 1 - a\\#b\\\\c\\nd\n"
                  "  ---\n"
                  "  message: \"boom # not a directive\"\n"
                  "  severity: fail\n"
                  "  at:\n"
                  "    file: \"x.cpp\"\n"
                  "    line: 9\n"
                  "  text: \"thread 't' (1) panicked at x.cpp:9:2:\\nboom # not a directive\"\n"
                  "  output: \"\\u001b[31m\xc2\x85\\u009f\\uffff\xef\xbf\xbd\\n\\nthread 't' (1) "
                  "panicked at x.cpp:9:2:\\nboom # not a directive\\n\"\n"
                  "  ...\n"
                  "ok 2 - skipped # SKIP why \\#1\\nreally\n"
                  "1..2\n");
  // Reading the stream back shows that the "#" in the message starts no directive, while the "#
  // SKIP" of the second test does. The reason keeps its escapes, as the reader does not undo them.
  vesk::expect_eq(test_support::tap_reading(stream),
                  "1 not ok\n"
                  "  message: boom # not a directive (x.cpp:9)\n"
                  "2 ok skip: why \\#1\\nreally\n"
                  "plan 1..2\n");
}

}  // namespace
}  // namespace tap_report
