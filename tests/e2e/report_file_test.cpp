// --report-file: the report of --format goes to the file, what the program prints itself (a
// banner before vesk::run_all, a line after it) stays on standard output, and the file holds the
// very report standard output would have held.
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"

namespace report_file {
namespace {

using namespace vesk;
using namespace vesk::test_support;

const std::string banner = "banner: a suite of two tests\n";
const std::string after = "after the run\n";

struct Way {
  std::string label;
  std::vector<std::string> args;
};

const std::vector<Way> ways = {
    {"pretty", {"--test-threads", "1"}},
    {"terse", {"--test-threads", "1", "-q"}},
    {"json", {"--test-threads", "1", "--format", "json"}},
    {"junit", {"--test-threads", "1", "--format", "junit"}},
    {"pretty_listing", {"--list"}},
    {"json_listing", {"--list", "--format", "json"}},
};

// The same run twice, to standard output and to a file: the file's report is standard output's
// without the program's own lines, which alone stay there.
VESK_TEST_EACH(the_report_goes_to_the_file_and_the_programs_prints_stay, labelled(ways), way) {
  const std::string program = fixture_program("fixture_banner");
  const ProcessResult to_stdout = run_runner(program, way.args);
  VESK_CHECK(to_stdout.out.starts_with(banner) && to_stdout.out.ends_with(after), to_stdout.out);
  const std::string report =
      to_stdout.out.substr(banner.size(), to_stdout.out.size() - banner.size() - after.size());

  const TempDir dir;
  std::vector<std::string> args = way.args;
  args.insert(args.end(), {"--report-file", (dir / "report").string()});
  const ProcessResult to_file = run_runner(program, args);
  vesk::expect_eq(to_file.exit_status, to_stdout.exit_status, to_file.describe_end());
  vesk::expect_eq(to_file.out, banner + after);
  vesk::expect_eq(to_file.err, to_stdout.err);
  // The JUnit document of this executable has measured times, which no two runs share.
  vesk::expect_eq(normalise_junit_times(normalise(read_file(dir / "report"))),
                  normalise_junit_times(normalise(report)));
}

// Uncaptured, a test's own prints are the program's too: they stay on standard output.
VESK_TEST(uncaptured_prints_of_a_test_stay_on_standard_output) {
  const TempDir dir;
  const ProcessResult ran = run_runner(fixture_program("fixture_banner"),
                                       {"--no-capture", "--format", "json", "--report-file",
                                        (dir / "report").string(), "--exact", "banner::fails"});
  vesk::expect_eq(ran.exit_status, 101, ran.describe_end());
  vesk::expect_eq(ran.out, banner + "said by the test\n" + after);
  const std::string report = read_file(dir / "report");
  vesk::expect_lacks(report, "said by the test");
  vesk::expect_contains(report, "\"name\": \"banner::fails\", \"event\": \"failed\"");
}

VESK_TEST(a_report_file_that_cannot_be_written_stops_the_runner_before_the_run) {
  const TempDir dir;
  const std::string path = (dir / "missing" / "report").string();
  const ProcessResult ran = run_runner(fixture_program("fixture_banner"), {"--report-file", path});
  vesk::expect_eq(ran.exit_status, 101, ran.describe_end());
  vesk::expect_eq(ran.out, banner + after);
  vesk::expect_eq(ran.err, "error: cannot write the report to " + path +
                               ": No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace report_file
