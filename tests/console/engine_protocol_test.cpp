// A test engine's variables as the entry takes them: the options they give, the files touched, and
// the JUnit copy that must never cost the console report anything.
#include "runner/console/engine_protocol.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <vesk/test.hpp>

#include "runner/cli/command_line.hpp"
#include "runner/formatters/report_formats.hpp"
#include "runner/formatters/report_sink.hpp"
#include "runner/formatters/terse_report.hpp"
#include "tests/support/described.hpp"
#include "tests/support/text.hpp"

namespace engine_protocol {
namespace {

using namespace vesk;
using namespace vesk::runner;

using test_support::described;

namespace fs = std::filesystem;

using Variables = Environment::Variables;

// The engine's request as the entry takes it: read with the options, then the engine is told the
// run started; the error text of either.
struct Started {
  // Filled only when the parser returned options, so this and `error` are never both set.
  std::optional<RunOptions> options;
  // Set inside the accepted callback, before the parse result is known, and only when
  // `start_test_engine` did not return an error text.
  std::optional<TestEngine> engine;
  // Stays empty on success. The tests hand it to their checks as the message, so a refused start
  // shows its reason.
  std::string error;
};

// Folds two steps that can fail into one result: reading the options, and starting the engine from
// inside the parser's callback. A refusal by either ends up in `error`, so a test compares one
// text without knowing which step gave it. The variables arrive as a map wrapped in an
// `Environment`, so no test has to change the variables of its own process.
Started start(const Variables& variables, std::vector<std::string> args = {}) {
  // The parser expects the program's name first, while callers list only what follows it: `{"a"}`
  // becomes `{"prog", "a"}` and gives the single filter `a`.
  args.insert(args.begin(), "prog");
  Started started;
  // Returning a text refuses the run and `nullopt` lets it go on. The lambda writes to `started`
  // by reference, which holds because the parser is called while that local is still alive.
  const RequestAccepted accepted = [&](const RunOptions& options) -> std::optional<std::string> {
    TestEngineStart engine = start_test_engine(options);
    if (const auto* error = std::get_if<std::string>(&engine)) return *error;
    started.engine = std::get<TestEngine>(engine);
    return std::nullopt;
  };
  const ParseResult parsed =
      parse_run_options(args, Environment(variables), format_options(), accepted);
  // A text returned by the callback comes out here as an `OptionError` too, which is how failures
  // to write a file reach `error`.
  if (const auto* error = std::get_if<OptionError>(&parsed)) {
    started.error = error->text;
  } else {
    started.options = std::get<RunOptions>(parsed);
  }
  return started;
}

/// A directory of its own for each test's files.
class EngineStart {
 protected:
  // Joins the name to the directory and creates nothing, so `path("missing/file")` names a file
  // whose parent directory does not exist.
  [[nodiscard]] std::string path(const std::string& name) const { return (dir_ / name).string(); }

  test_support::TempDir dir_;
};

VESK_TEST_F(EngineStart, no_variables_leave_the_options_as_they_were) {
  const Started started = start({}, {"a"});
  VESK_CHECK(started.options.has_value(), started.error);
  RunOptions expected;
  expected.filters = {"a"};
  vesk::expect_eq(started.options, expected);
  // The engine is started even when no variable is set; it then simply holds no premature-exit
  // file.
  VESK_CHECK(started.engine.has_value());
  vesk::expect_eq(started.engine->premature_exit_file, std::nullopt);
}

// The variable's filter adds to those of the command line rather than replacing them, and comes
// after them: `a` from the arguments, then `b::c`. The shard is built from two variables, index
// first and total second, so index 2 of 4 is `Shard{2, 4}`.
VESK_TEST_F(EngineStart, applies_filter_shard_and_junit_file) {
  const Started started = start({{"TESTBRIDGE_TEST_ONLY", "b::c"},
                                 {"TEST_TOTAL_SHARDS", "4"},
                                 {"TEST_SHARD_INDEX", "2"},
                                 {"XML_OUTPUT_FILE", path("out.xml")}},
                                {"a"});
  VESK_CHECK(started.options.has_value(), started.error);
  RunOptions expected;
  expected.filters = {"a", "b::c"};
  expected.shard = Shard{2, 4};
  expected.xml_output_file = path("out.xml");
  vesk::expect_eq(started.options, expected);
  // The JUnit file is the console driver's to create, when the run starts.
  VESK_EXPECT(!fs::exists(path("out.xml")));
}

VESK_TEST_F(EngineStart, touches_the_status_file_and_keeps_the_premature_exit_file_until_the_end) {
  const std::string status = path("status");
  const std::string premature = path("premature");
  { const std::ofstream old(status); }
  // Access and modification times in seconds since the epoch. An old time makes the touch visible
  // although `st_mtime` counts whole seconds; a file created a moment earlier could show the same
  // second before and after. The stream above is closed by its own scope first, so no later write
  // disturbs this time.
  const utimbuf long_ago{1000, 1000};
  vesk::check_eq(::utime(status.c_str(), &long_ago), 0);

  const Started started =
      start({{"TEST_SHARD_STATUS_FILE", status}, {"TEST_PREMATURE_EXIT_FILE", premature}});
  VESK_CHECK(started.engine.has_value(), started.error);
  // The `struct` keyword is required, because the function `stat` hides the type of the same name.
  struct stat info {};
  vesk::check_eq(::stat(status.c_str(), &info), 0);
  // The status file existed beforehand, so its presence proves nothing; only a modification time
  // later than 1000 shows that starting the engine touched it.
  vesk::expect_gt(info.st_mtime, 1000);
  VESK_EXPECT(fs::exists(premature));
  // Ending removes the premature-exit file alone. A process that dies before this call leaves that
  // file in place, which is how the engine learns of the early exit, while the status file has to
  // survive the end.
  started.engine->ended();
  VESK_EXPECT(!fs::exists(premature));
  VESK_EXPECT(fs::exists(status));
}

// The first case names two writable files but has an invalid shard, as index 2 is not below total
// 2, so the refusal must come before either file is created. In the second the status file cannot
// be written, and the premature-exit file must not be left over. All cases share the same two
// paths, which works only because none of them leaves a file.
VESK_TEST_F(EngineStart, errors_name_the_variable_and_leave_no_file_behind) {
  const std::string status = path("status");
  const std::string premature = path("premature");
  // The parent directory is absent, so opening the file fails with ENOENT, the `os error 2` of the
  // expected texts.
  const std::string missing_dir = path("missing/file");
  struct Case {
    Variables variables;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"TEST_TOTAL_SHARDS", "2"},
        {"TEST_SHARD_INDEX", "2"},
        {"TEST_SHARD_STATUS_FILE", status},
        {"TEST_PREMATURE_EXIT_FILE", premature}},
       "TEST_SHARD_INDEX is `2`, should be less than TEST_TOTAL_SHARDS (2)"},
      {{{"TEST_SHARD_STATUS_FILE", missing_dir}, {"TEST_PREMATURE_EXIT_FILE", premature}},
       "cannot write TEST_SHARD_STATUS_FILE `" + missing_dir +
           "`: No such file or directory (os error 2)"},
      {{{"TEST_PREMATURE_EXIT_FILE", missing_dir}},
       "cannot write TEST_PREMATURE_EXIT_FILE `" + missing_dir +
           "`: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    const Started started = start(c.variables);
    VESK_EXPECT(!started.options.has_value(), c.error);
    vesk::expect_eq(started.error, c.error);
    VESK_EXPECT(!fs::exists(status));
    VESK_EXPECT(!fs::exists(premature));
  }
}

// Drives a formatter through a run of one passing and one failing test.
IoResult<bool> drive(ReportFormatter& formatter) {
  // Kept by hand in the order of a real run: each count goes up after its `test_finished`, so the
  // formatter sees the tally as it stood before that test.
  RunTally tally;
  VESK_TRY(formatter.begin_run(2, std::nullopt));
  VESK_TRY(formatter.test_starting(described("a::pass").kept()));
  VESK_TRY(
      formatter.test_finished(described("a::pass").kept(), TestOutcome{}, std::nullopt, "", tally));
  ++tally.passed;
  VESK_TRY(formatter.test_starting(described("a::fail").kept()));
  TestOutcome failed;
  // A default `TestOutcome` is a pass, as given for `a::pass` above, so the failure has to be set
  // explicitly.
  failed.kind = TestOutcome::Kind::Failed;
  VESK_TRY(
      formatter.test_finished(described("a::fail").kept(), failed, std::nullopt, "oops\n", tally));
  ++tally.failed;
  tally.total = 2;
  // The failed test's name and output are handed over again here, for what `end_run` reports about
  // failures. Total 2 and one failure must agree with the calls above, since the expected JUnit
  // counts rest on them.
  tally.failures.emplace_back(described("a::fail").kept(), "oops\n");
  return formatter.end_run(tally);
}

// `wrap` takes ownership of the console formatter and returns the one to drive, either the same
// object or one built around it. The run's result leaves through `result`, because the return
// value is the text the console sink collected.
std::string terse_text(
    const std::function<std::unique_ptr<ReportFormatter>(std::unique_ptr<ReportFormatter>)>& wrap,
    IoResult<bool>& result) {
  auto sink = std::make_unique<StringSink>();
  // Taken before the sink is moved away. Moving a `unique_ptr` leaves the object where it is, so
  // the reference stays good for as long as the formatter owning the sink lives; here that is
  // until the returned string has been made.
  const StringSink& text = *sink;
  const std::unique_ptr<ReportFormatter> formatter =
      wrap(std::make_unique<TerseReport>(std::move(sink), ReportSettings{}));
  result = drive(*formatter);
  return text.text();
}

VESK_TEST_F(EngineStart,
            junit_copy_writes_the_document_and_a_failed_copy_costs_the_console_nothing) {
  using Wrap = std::function<std::unique_ptr<ReportFormatter>(std::unique_ptr<ReportFormatter>)>;
  // Starts as an error, so the `ok()` check can pass only if the run really stored a result.
  IoResult<bool> plain_result = IoError{};
  // The baseline: the same run with the console formatter unwrapped. Both later runs must print
  // exactly this text.
  const std::string plain =
      terse_text([](std::unique_ptr<ReportFormatter> f) { return f; }, plain_result);
  VESK_CHECK(plain_result.ok());

  // Captures the file name by value, because the returned function is called after this lambda's
  // parameter is gone.
  const auto with_file = [](std::string file) -> Wrap {
    return [file](std::unique_ptr<ReportFormatter> console) {
      RunOptions options;
      options.xml_output_file = file;
      return with_engine_report(options, ReportSettings{}, std::move(console));
    };
  };
  IoResult<bool> result = IoError{};
  vesk::expect_eq(terse_text(with_file(path("out.xml")), result), plain);
  VESK_CHECK(result.ok());
  // The write succeeded, yet the value is false because one of the two driven tests failed: `ok()`
  // speaks of output and `value()` of the tests.
  VESK_EXPECT(!result.value());
  // The newline of `oops\n` cannot be seen in the CDATA section, so it is written between two
  // sections as `&#xA;`; the second is empty as nothing follows the newline. The times are 0
  // because `drive` passes no durations.
  vesk::expect_eq(
      test_support::read_file(path("out.xml")),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
      "package=\"test\" id=\"0\" errors=\"0\" failures=\"1\" tests=\"2\" skipped=\"0\" >"
      "<testcase classname=\"unknown\" name=\"a::pass\" time=\"0\"/>"
      "<testcase classname=\"unknown\" name=\"a::fail\" time=\"0\"><failure "
      "type=\"assert\"/><system-out><![CDATA[oops]]>&#xA;<![CDATA[]]></system-out></testcase>"
      "<system-out/><system-err/></testsuite></testsuites>\n");

  const std::string unwritable = path("missing/out.xml");
  // The text must be complete, summary included, although the copy failed; the failure shows only
  // in `result`, which this call overwrites.
  vesk::expect_eq(terse_text(with_file(unwritable), result), plain);
  VESK_CHECK(!result.ok());
  vesk::expect_eq(result.error().description,
                  "XML_OUTPUT_FILE `" + unwritable + "`: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace engine_protocol
