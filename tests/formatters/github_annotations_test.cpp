// GitHub workflow commands with hostile text: each must stay one line that GitHub splits into
// exactly the properties and message given.
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "runner/formatters/failure_facts.hpp"
#include "runner/formatters/github_annotations.hpp"
#include "tests/support/e2e.hpp"

namespace github_annotations {
namespace {

using namespace vesk;
using namespace vesk::runner;

// Checks two functions by table: one that turns a file, line, title and message into a GitHub
// error command, and one that works out the place and texts of a failed test from its outcome and
// output. Rows start with a label, and the parametrised tests take them through
// test_support::labelled. Both compare complete results, so an added or lost character anywhere
// fails the row.
struct CommandCase {
  const char* label;
  std::string file;
  std::string title;
  std::string message;
  std::string expected;
};

// Percent signs are encoded as well: a message of 100%0A has to become 100%250A, or its literal
// %0A would read back as a line break. Colons and commas are encoded in the properties, where they
// separate, but stay as they are in the message.
const std::vector<CommandCase> command_cases{
    {"plain", "a.cpp", "t", "m", "::error file=a.cpp,line=7,title=t::m\n"},
    {"line_breaks_in_message", "a.cpp", "t", "one\r\ntwo\nthree",
     "::error file=a.cpp,line=7,title=t::one%0D%0Atwo%0Athree\n"},
    {"percent_first", "a.cpp", "t", "100%0A", "::error file=a.cpp,line=7,title=t::100%250A\n"},
    {"colons_and_commas_in_message_kept", "a.cpp", "t", "a::b, c",
     "::error file=a.cpp,line=7,title=t::a::b, c\n"},
    {"properties_hold_separators", "dir,x/c:d.cpp", "ns::t,line=1", "m",
     "::error file=dir%2Cx/c%3Ad.cpp,line=7,title=ns%3A%3At%2Cline=1::m\n"},
    {"line_breaks_in_properties", "a\n.cpp", "t\r%", "m",
     "::error file=a%0A.cpp,line=7,title=t%0D%25::m\n"},
    {"invalid_utf8_replaced", "a.cpp", "t\xff", "m\xc3",
     "::error file=a.cpp,line=7,title=t\xEF\xBF\xBD::m\xEF\xBF\xBD\n"},
};

VESK_TEST_EACH(error_command_escapes_what_github_would_split, test_support::labelled(command_cases),
               c) {
  expect_eq(github_error_command(c.file, 7, c.title, c.message), c.expected);
}

// The four expected values are the file, the line, the first line of the text and the whole text
// without its final line break.
struct FactsCase {
  const char* label;
  TestOutcome outcome;
  std::string output;
  FailureFacts expected;
};

// The place and first line come from the first report, whatever the test printed around it.
const std::vector<FactsCase> facts_cases{
    {"report_after_output",
     TestOutcome::failed(),
     "printed\n\nthread 't' (1) panicked at src/a:b.cpp:12:3:\nfirst\nsecond\n",
     {"src/a:b.cpp", 12, "first", "thread 't' (1) panicked at src/a:b.cpp:12:3:\nfirst\nsecond"}},
    {"no_report", TestOutcome::failed(), "just text\n", {"t.cpp", 4, "just text", "just text"}},
    {"nothing_at_all", TestOutcome::failed(), "", {"t.cpp", 4, "test failed", "test failed"}},
    {"message_wins_over_report",
     TestOutcome::failed_with("panic did not contain expected string\n  more"),
     "thread 't' (1) panicked at x.cpp:9:1:\nbang\n",
     {"x.cpp", 9, "panic did not contain expected string",
      "panic did not contain expected string\n  more"}},
    {"timed_out",
     TestOutcome::timed_out(),
     "",
     {"t.cpp", 4, "time limit exceeded", "time limit exceeded"}},
    {"heading_without_numbers",
     TestOutcome::failed(),
     "x panicked at nowhere:\nmsg\n",
     {"t.cpp", 4, "x panicked at nowhere:", "x panicked at nowhere:\nmsg"}},
};

// The descriptor's t.cpp and 4 are the fallback place, expected wherever the output has no panic
// heading with a file and numbers. Place and text are chosen separately: in
// message_wins_over_report the text is the outcome's message, yet the place is still x.cpp:9 from
// the output.
VESK_TEST_EACH(failure_facts_come_from_the_first_report, test_support::labelled(facts_cases), c) {
  TestDescriptor desc;
  desc.name = "t";
  desc.source_path = "t.cpp";
  desc.start_line = 4;
  expect_eq(failure_facts(desc, c.outcome, c.output), c.expected);
}

}  // namespace
}  // namespace github_annotations
