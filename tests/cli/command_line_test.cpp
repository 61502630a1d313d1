// argv + environment -> RunOptions, help request, option error, or an environment stop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <vesk/test.hpp>

#include "runner/cli/command_line.hpp"
#include "runner/cli/help_text.hpp"
#include "runner/cli/number_variables.hpp"
#include "runner/cli/option_table.hpp"
#include "runner/formatters/report_formats.hpp"
#include "runtime/capture/capture.hpp"
#include "vesk/failure.hpp"

namespace command_line {
namespace {

using namespace vesk;
using namespace vesk::runner;

using std::chrono::milliseconds;
using Variables = Environment::Variables;

// Runs parse_run_options on argument lists and hand-built environments and compares the outcome
// with an expected one, so the variables of the real process play no part. Mistakes on the command
// line come back as an OptionError inside ParseResult, while malformed variables raise
// vesk::Failure, so the tests need two ways to look at a result: describe for the first and a
// capture buffer with a catch for the second. Much of what is checked is order: scanning,
// duplicates, help, validation, the caller's acceptance, and last the thread variable. Rows with
// two mistakes at once show which of them is reported.
constexpr std::string_view program = "vesk-gemm-e2e";

// Puts the program name in front, because parse_run_options expects a full argv and takes the name
// in the help text from it. Both parameters are by value, so a table row passed in stays
// unchanged.
ParseResult parse(std::vector<std::string> args, Variables env) {
  args.insert(args.begin(), std::string(program));
  return parse_run_options(args, Environment(std::move(env)), format_options());
}

// The message of the failure parsing raises, or "<no failure>". The failure report goes into a
// capture buffer so it does not clutter the test log.
std::string failure_message(std::vector<std::string> args, Variables env) {
  // set_thread_capture hands back the capture that was active before. It has to be kept, since the
  // calling test's own output goes there again afterwards.
  const auto previous = runtime::set_thread_capture(std::make_shared<runtime::CaptureBuffer>());
  std::string message = "<no failure>";
  try {
    (void)parse(std::move(args), std::move(env));
  } catch (const vesk::Failure& failure) {
    // The text is copied out here because the exception object is gone once the handler ends.
    message = failure.message();
  }
  // Reached both after a normal return and after a caught Failure, so the earlier capture is back
  // before the caller makes its comparison.
  runtime::set_thread_capture(previous);
  return message;
}

// One half of the unstable mode; the other half is -Z unstable-options among the arguments. Rows
// that pass this environment without -Z therefore expect a refusal.
const Variables unstable{{"VESK_BOOTSTRAP", "1"}};

// Adds the bootstrap variable to a row's own variables. Inserting does not replace a key that is
// already there, so what the caller set wins.
Variables unstable_with(Variables more) {
  more.insert(unstable.begin(), unstable.end());
  return more;
}

// Text for failure messages only; options are compared with their own equality, not through this
// string. An unset seed prints as 0, and filters are quoted so that an empty one still shows up as
// "".
std::string describe(const RunOptions& o) {
  std::ostringstream out;
  out << "list=" << o.list << " filters=[";
  for (const auto& f : o.filters) out << '"' << f << "\" ";
  out << "] exact=" << o.filter_exact << " skip=[";
  for (const auto& s : o.skip) out << '"' << s << "\" ";
  // The cast is needed because a scoped enumeration has no stream output; the number is the
  // enumerator's value.
  out << "] ignored=" << int(o.ignored_selection) << " ordinary=" << o.run_ordinary_tests
      << " bench=" << o.bench_benchmarks << " log=" << o.log_file.value_or("<none>")
      << " no_capture=" << o.no_capture << " colored=" << o.colored
      << " terminal=" << o.terminal.value_or("<none>") << " format=" << o.format
      << " threads=" << o.thread_count << " shuffle=" << o.shuffle
      << " seed=" << o.shuffle_seed.value_or(0) << " fail_fast=" << o.fail_fast
      << " in_process=" << o.force_run_in_process << " exclude=" << o.exclude_expected_failures
      << " show_output=" << o.show_output;
  // The time part is left out when neither time option was given, so its presence in the text
  // already tells that time_options is set.
  if (const auto& time = o.time_options) {
    out << " time: ensure=" << time->ensure_time;
    // Prints the limits in the same order as the variables are read. Counts are nanoseconds, so a
    // limit of 10 ms appears as 10000000ns.
    for (const TimeLimits& limits : {time->unit, time->integration, time->documentation}) {
      out << " " << limits.warn.count() << "ns," << limits.critical.count() << "ns";
    }
  }
  return out.str();
}

// Gives each alternative its own prefix, so comparing with "error: ..." also fails, with a
// readable text, when parsing returned options or help. The final std::get relies on the two tests
// before it having ruled out the other alternatives.
std::string describe(const ParseResult& result) {
  if (const auto* error = std::get_if<OptionError>(&result)) return "error: " + error->text;
  if (std::holds_alternative<HelpRequest>(result)) return "help";
  return "options: " + describe(std::get<RunOptions>(result));
}

// One row: the arguments after the program name, the environment, and what must come out.
struct Case {
  std::vector<std::string> args;
  Variables env;
  std::function<void(RunOptions&)> adjust;  // defaults + adjust = expected options
  std::string error;                        // used when `adjust` is null
};

// A row that must parse with no variables set. The error stays empty and is not looked at, because
// `adjust` is set.
Case ok(std::vector<std::string> args, std::function<void(RunOptions&)> adjust) {
  return {std::move(args), {}, std::move(adjust), {}};
}
// Like ok, but with variables; the environment comes first so that rows read as "in this
// environment, these arguments".
Case ok_in(Variables env, std::vector<std::string> args, std::function<void(RunOptions&)> adjust) {
  return {std::move(args), std::move(env), std::move(adjust), {}};
}
// The null `adjust` is what marks the row as an expected error. The environment comes last because
// it is empty in most of these rows.
Case fails(std::vector<std::string> args, std::string error, Variables env = {}) {
  return {std::move(args), std::move(env), nullptr, std::move(error)};
}
// Stands for "nothing differs from a default RunOptions". It must be a real function: a null one
// would turn the row into an expected error.
void defaults(RunOptions&) {}

// Each expected value starts as a default RunOptions and `adjust` sets what should differ. Because
// whole objects are compared, a row also fails when parsing changes a field that the row does not
// mention.
VESK_TEST(argv_and_environment_give_options_or_the_exact_error) {
  // The limits expected when no time variable is set. Two rows capture it by reference, so it has
  // to outlive the loop that calls them.
  const TimeOptions default_time;
  // Rows with two mistakes fix the order of the checks: an unknown option before a duplicate, a
  // refused unstable flag or a bad seed before the clash of --include-ignored and --ignored, that
  // clash before the thread count, the thread count before the colour, and the colour before the
  // format. Moving a check in the parser changes which message wins here.
  const std::vector<Case> cases{
      ok({}, defaults),
      // Free arguments and "--".
      ok({"", "-", "foo", "--exact", "bar"},
         [](RunOptions& o) {
           // An empty argument and a lone dash are filters, not options, and free arguments may
           // stand on either side of an option.
           o.filters = {"", "-", "foo", "bar"};
           o.filter_exact = true;
         }),
      ok({"a", "--", "--list", "-q", "--"},
         [](RunOptions& o) {
           // The first "--" ends option scanning and is dropped. What follows is kept word for
           // word, including a second "--", so `list` stays false and `format` keeps its default.
           o.filters = {"a", "--list", "-q", "--"};
         }),
      // Long options and attached values.
      ok({"--color=never", "--skip=a=b", "--skip", "-x"},
         [](RunOptions& o) {
           // An attached value starts after the first equals sign, so "--skip=a=b" yields "a=b". A
           // detached value may itself begin with a dash.
           o.skip = {"a=b", "-x"};
         }),
      fails({"--frobnicate"}, "Unrecognized option: 'frobnicate'"),
      fails({"--frobnicate=1"}, "Unrecognized option: 'frobnicate'"),
      fails({"--no"}, "Unrecognized option: 'no'"),
      fails({"--=x"}, "Unrecognized option: ''"),
      fails({"--list=yes"}, "Option 'list' does not take an argument"),
      fails({"--list="}, "Option 'list' does not take an argument"),
      // Short groups.
      ok({"-q"}, [](RunOptions& o) { o.format = "terse"; }),
      fails({"-qx"}, "Unrecognized option: 'x'"),
      fails({"-\xC3\xA9"}, "Unrecognized option: '\xC3\xA9'"),
      fails({"-q-"}, "Unrecognized option: '-'"),
      ok_in(unstable, {"-Zunstable-options", "--fail-fast"},
            [](RunOptions& o) { o.fail_fast = true; }),
      ok_in(unstable, {"-qZunstable-options", "--format", "json"},
            [](RunOptions& o) { o.format = "json"; }),
      ok_in(unstable, {"-qZ", "unstable-options", "--shuffle"},
            [](RunOptions& o) {
              // In "-qZ" the letter Z ends the group, so its value is the next argument; in
              // "-qZunstable-options" the rest of the group is the value. The q still counts,
              // giving terse here, whereas in the row above an explicit --format overrides it.
              o.format = "terse";
              o.shuffle = true;
            }),
      // Values are taken from the next argument whatever they look like.
      fails({"--test-threads"}, "Argument to option 'test-threads' missing"),
      fails({"-Z"}, "Argument to option 'Z' missing"),
      fails({"--test-threads", "--list"},
            "argument for --test-threads must be a number > 0 (error: invalid digit found in "
            "string)"),
      fails({"--color", "-q"}, "argument for --color must be auto, always, or never (was -q)"),
      // Duplicates, reported in table order, after the whole scan.
      fails({"-h", "--help"}, "Option 'help' given more than once"),
      fails({"-qq"}, "Option 'quiet' given more than once"),
      fails({"-Z", "a", "-Z", "b"}, "Option 'Z' given more than once"),
      fails({"-Z", "unstable-options", "-Z", "unstable-options"}, "Option 'Z' given more than once",
            unstable),
      fails({"--color", "auto", "--color", "never"}, "Option 'color' given more than once"),
      fails({"--list", "--list", "--ignored", "--ignored"},
            "Option 'ignored' given more than once"),
      fails({"--nocapture", "--nocapture"}, "Option 'nocapture' given more than once"),
      fails({"--list", "--list", "--bogus"}, "Unrecognized option: 'bogus'"),
      ok({"--no-capture", "--nocapture"}, [](RunOptions& o) { o.no_capture = true; }),
      // Help wins over every later validation step, but not over scanning.
      fails({"--help", "--bogus"}, "Unrecognized option: 'bogus'"),
      fails({"--help", "--test-threads"}, "Argument to option 'test-threads' missing"),
      // The unstable mode needs both -Z and the bootstrap variable.
      fails({"-Z", "unstable-options"},
            "the option `Z` is only accepted in the unstable mode, which needs the VESK_BOOTSTRAP "
            "environment variable"),
      fails({"-Z", "foo"}, "Unrecognized option to `Z`", unstable),
      fails({"--fail-fast"},
            "the flag \"--fail-fast\" is only accepted in the unstable mode, enabled by "
            "`-Z unstable-options`",
            unstable),
      fails({"--shuffle-seed", "5"},
            "the option \"--shuffle-seed\" is only accepted in the unstable mode, enabled by "
            "`-Z unstable-options`"),
      fails({"--fail-fast", "--include-ignored", "--ignored"},
            "the flag \"--fail-fast\" is only accepted in the unstable mode, enabled by "
            "`-Z unstable-options`"),
      // Time options.
      ok_in(unstable, {"-Zunstable-options", "--report-time"},
            [&](RunOptions& o) { o.time_options = default_time; }),
      ok_in(unstable, {"-Zunstable-options", "--ensure-time"},
            [&](RunOptions& o) {
              // --ensure-time needs no --report-time beside it: alone it also turns the time
              // options on, with the default limits.
              o.time_options = default_time;
              o.time_options->ensure_time = true;
            }),
      ok_in(unstable_with({{"VESK_TEST_TIME_UNIT", "10,20"},
                           {"VESK_TEST_TIME_INTEGRATION", "+0,7"},
                           {"VESK_TEST_TIME_DOC", "100,100"}}),
            {"-Zunstable-options", "--report-time", "--ensure-time"},
            [](RunOptions& o) {
              // The variables hold milliseconds as "warn,critical". A leading plus is accepted, so
              // "+0,7" is 0 and 7, and equal limits such as "100,100" are allowed. The next row
              // leaves out both time options, and its malformed "100" then does no harm because
              // the variable is not read.
              o.time_options = TimeOptions{true,
                                           {milliseconds(10), milliseconds(20)},
                                           {milliseconds(0), milliseconds(7)},
                                           {milliseconds(100), milliseconds(100)}};
            }),
      ok_in(unstable_with({{"VESK_TEST_TIME_UNIT", "100"}}), {"-Zunstable-options"}, defaults),
      // Shuffle and seed.
      ok_in(unstable, {"-Zunstable-options", "--shuffle", "--shuffle-seed", "7"},
            [](RunOptions& o) {
              // --shuffle and its seed are separate fields: giving a seed does not switch
              // shuffling on, as the row with only --shuffle-seed 7 shows further down.
              o.shuffle = true;
              o.shuffle_seed = 7;
            }),
      fails({"-Zunstable-options", "--shuffle-seed", "abc"},
            "argument for --shuffle-seed must be a number (error: invalid digit found in string)",
            unstable),
      fails({"-Zunstable-options", "--shuffle-seed", "abc", "--include-ignored", "--ignored"},
            "argument for --shuffle-seed must be a number (error: invalid digit found in string)",
            unstable),
      ok_in(unstable_with({{"VESK_TEST_SHUFFLE", "yes"}, {"VESK_TEST_SHUFFLE_SEED", "42"}}),
            {"-Zunstable-options"},
            [](RunOptions& o) {
              // "yes" switches shuffling on and "0" leaves it off, so the value need not be a
              // number. The seed variable is parsed as one, and it is skipped when --shuffle-seed
              // is given: "abc" beside the option value 7 raises nothing.
              o.shuffle = true;
              o.shuffle_seed = 42;
            }),
      ok_in(unstable_with({{"VESK_TEST_SHUFFLE", "0"}}), {"-Zunstable-options"}, defaults),
      ok_in(unstable_with({{"VESK_TEST_SHUFFLE_SEED", "abc"}}),
            {"-Zunstable-options", "--shuffle-seed", "7"},
            [](RunOptions& o) { o.shuffle_seed = 7; }),
      // Outside the unstable mode the shuffle variables are not read at all.
      ok_in({{"VESK_TEST_SHUFFLE", "1"}, {"VESK_TEST_SHUFFLE_SEED", "abc"}}, {}, defaults),
      // Selection, benchmarks, log file.
      ok({"--bench"},
         [](RunOptions& o) {
           // --bench alone turns the ordinary tests off. Adding --test brings them back, which is
           // why the next row changes one field only.
           o.bench_benchmarks = true;
           o.run_ordinary_tests = false;
         }),
      ok({"--bench", "--test"}, [](RunOptions& o) { o.bench_benchmarks = true; }),
      ok({"--test", "--list"}, [](RunOptions& o) { o.list = true; }),
      ok({"--logfile", "out.txt"}, [](RunOptions& o) { o.log_file = "out.txt"; }),
      ok({"--logfile="}, [](RunOptions& o) { o.log_file = ""; }),
      ok({"--include-ignored"},
         [](RunOptions& o) { o.ignored_selection = IgnoredSelection::IncludeIgnored; }),
      ok({"--ignored"}, [](RunOptions& o) { o.ignored_selection = IgnoredSelection::OnlyIgnored; }),
      fails({"--include-ignored", "--ignored", "--test-threads", "x"},
            "the options --include-ignored and --ignored are mutually exclusive"),
      // Capture: the variable counts unless it is exactly "0".
      ok_in({{"VESK_TEST_NOCAPTURE", "0"}}, {}, defaults),
      ok_in({{"VESK_TEST_NOCAPTURE", "1"}}, {}, [](RunOptions& o) { o.no_capture = true; }),
      ok_in({{"VESK_TEST_NOCAPTURE", "yes"}}, {}, [](RunOptions& o) { o.no_capture = true; }),
      ok_in({{"VESK_TEST_NOCAPTURE", ""}}, {}, [](RunOptions& o) { o.no_capture = true; }),
      ok({"--nocapture"}, [](RunOptions& o) { o.no_capture = true; }),
      // Thread count and the number rule.
      ok({"--test-threads", "+4"}, [](RunOptions& o) { o.thread_count = 4; }),
      ok({"--test-threads=18446744073709551615"},
         [](RunOptions& o) { o.thread_count = 18446744073709551615ULL; }),
      fails({"--test-threads", "0"}, "argument for --test-threads must not be 0"),
      fails({"--test-threads", ""},
            "argument for --test-threads must be a number > 0 (error: cannot parse integer from "
            "empty string)"),
      fails({"--test-threads", "18446744073709551616"},
            "argument for --test-threads must be a number > 0 (error: number too large to fit in "
            "target type)"),
      fails({"--test-threads", "-1"},
            "argument for --test-threads must be a number > 0 (error: invalid digit found in "
            "string)"),
      fails({"--test-threads", "0", "--color", "bogus"},
            "argument for --test-threads must not be 0"),
      // Colour and format.
      ok({"--color", "always"}, [](RunOptions& o) { o.colored = true; }),
      ok_in({{"TERM", "xterm"}}, {"--color", "always"},
            [](RunOptions& o) {
              // Colour is on even though capturing to a non-terminal, because "always" does not
              // ask about standard output. Once colour is on, TERM is copied into `terminal`; in
              // the row above TERM is unset, so `terminal` stays empty.
              o.colored = true;
              o.terminal = "xterm";
            }),
      // Only the human-readable formats colour, and only they read the terminal.
      ok_in(unstable_with({{"TERM", "xterm"}}),
            {"-Zunstable-options", "--color=always", "--format=json"},
            [](RunOptions& o) { o.format = "json"; }),
      ok({"--color", "auto"}, defaults),
      fails({"--color="}, "argument for --color must be auto, always, or never (was )"),
      fails({"--color", "Never", "--format", "bogus"},
            "argument for --color must be auto, always, or never (was Never)"),
      ok({"-q", "--format", "pretty"}, defaults),
      ok({"--format=terse"}, [](RunOptions& o) { o.format = "terse"; }),
      fails({"--format=json"},
            "the format \"json\" is only accepted in the unstable mode, enabled by "
            "`-Z unstable-options`",
            unstable),
      ok_in(unstable, {"-Zunstable-options", "--format=junit"},
            [](RunOptions& o) { o.format = "junit"; }),
      fails({"--format", "xml"},
            "argument for --format must be pretty, terse, json or junit (was xml)"),
      ok({"--show-output", "--exact"},
         [](RunOptions& o) {
           // Neither of these flags belongs to the unstable mode, so the row passes without -Z or
           // the bootstrap variable.
           o.show_output = true;
           o.filter_exact = true;
         }),
      ok_in(unstable, {"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic"},
            [](RunOptions& o) {
              o.force_run_in_process = true;
              o.exclude_expected_failures = true;
            }),
  };
  // Arguments and variables are copied into each call, so a row can still be printed and compared
  // after parsing.
  for (const Case& c : cases) {
    std::string command;
    // The quotes make empty arguments visible in the note, for example '' for the first filter of
    // the second row.
    for (const auto& arg : c.args) command += " '" + arg + "'";
    // Held in a local, so the note lasts until the end of the iteration and covers the checks
    // below.
    auto note = vesk::context("arguments:", command);
    const ParseResult result = parse(c.args, c.env);
    // A null `adjust` means that the row expects an error.
    if (c.adjust) {
      RunOptions expected;
      c.adjust(expected);
      // Has to come before the std::get below, which throws on any other alternative. The
      // description then shows the error or help that came back instead.
      VESK_CHECK(std::holds_alternative<RunOptions>(result), describe(result));
      vesk::expect_eq(std::get<RunOptions>(result), expected,
                      describe(result) + "\nexpected " + describe(expected));
    } else {
      // Compares the described text rather than taking the OptionError out, so a result of the
      // wrong kind gives an ordinary mismatch and not an exception.
      vesk::expect_eq(describe(result), "error: " + c.error);
    }
  }
}

// Each list after the first two holds something that would be refused or odd without help: a bad
// format, a -Z outside the unstable mode, a free argument. Scanning still has to succeed, so these
// are well-formed as options.
VESK_TEST(help_is_returned_before_other_values_are_validated) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--help", "--format=bogus"}, {"-qh", "-Z", "x"}, {"-h", "0"}}) {
    const ParseResult result = parse(args, {});
    VESK_CHECK(std::holds_alternative<HelpRequest>(result), describe(result));
    // The text must carry the program name that parse put in front, and be the same as a direct
    // call with the default mode.
    vesk::expect_eq(std::get<HelpRequest>(result).text, help_text(program, format_options()));
  }
}

// The unstable options are refused in a fixed order, whatever the command-line order.
VESK_TEST(unstable_refusals_follow_their_fixed_order) {
  // Listed in the order in which the refusals are expected. The loop below relies on this order,
  // so a new unstable option has to go in at its proper place.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
      {{"--force-run-in-process"}, "flag \"--force-run-in-process\""},
      {{"--exclude-should-panic"}, "flag \"--exclude-should-panic\""},
      {{"--fail-fast"}, "flag \"--fail-fast\""},
      {{"--report-time"}, "flag \"--report-time\""},
      {{"--ensure-time"}, "flag \"--ensure-time\""},
      {{"--shuffle"}, "flag \"--shuffle\""},
      {{"--shuffle-seed", "5"}, "option \"--shuffle-seed\""},
  };
  // Each round drops one more entry from the start of the table, so every entry gets a turn as the
  // earliest one still present and must be the one refused.
  for (std::size_t first = 0; first < refused.size(); ++first) {
    std::vector<std::string> args;
    // Counts down so that the expected option comes last on the command line. With `first` at 5
    // and 7 entries, the body sees 6 and then 5, giving "--shuffle-seed 5 --shuffle", and
    // --shuffle must be named. Comparing before decrementing ends the loop properly when `first`
    // is 0.
    for (std::size_t i = refused.size(); i-- > first;) {
      args.insert(args.end(), refused[i].first.begin(), refused[i].first.end());
    }
    // No variables are set and -Z is absent, so the refusal cannot depend on either half of the
    // unstable mode.
    vesk::expect_eq(describe(parse(args, {})),
                    "error: the " + refused[first].second +
                        " is only accepted in the unstable mode, enabled by `-Z unstable-options`");
  }
}

// These mistakes raise a Failure instead of returning an OptionError, so the tests go through
// failure_message and compare the whole message.
VESK_TEST(malformed_variables_stop_the_runner) {
  const auto timed = [](Variables env) { return unstable_with(std::move(env)); };
  // A time option has to be present, since without one the time variables are not read and nothing
  // would fail.
  const std::vector<std::string> report_time{"-Zunstable-options", "--report-time"};
  // The value is split at its first comma: "1,2,3" becomes "1" and "2,3", and the second piece is
  // the one reported. The left piece is checked first, so "a,b" names a. Only when both are
  // numbers is the warn limit compared with the critical one, as in "200,100".
  const std::vector<std::pair<Variables, std::string>> cases{
      {timed({{"VESK_TEST_TIME_UNIT", "100"}}),
       "Duration variable VESK_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but "
       "got 100"},
      {timed({{"VESK_TEST_TIME_INTEGRATION", "a,5"}}),
       "Duration value in variable VESK_TEST_TIME_INTEGRATION is expected to be a number, but got "
       "a"},
      {timed({{"VESK_TEST_TIME_DOC", "5,b"}}),
       "Duration value in variable VESK_TEST_TIME_DOC is expected to be a number, but got b"},
      {timed({{"VESK_TEST_TIME_UNIT", "a,b"}}),
       "Duration value in variable VESK_TEST_TIME_UNIT is expected to be a number, but got a"},
      {timed({{"VESK_TEST_TIME_UNIT", "1,2,3"}}),
       "Duration value in variable VESK_TEST_TIME_UNIT is expected to be a number, but got 2,3"},
      {timed({{"VESK_TEST_TIME_UNIT", "200,100"}}),
       "Test execution warn time should be less or equal to the critical time"},
      // Read in the order unit, integration, documentation.
      {timed({{"VESK_TEST_TIME_UNIT", "1"}, {"VESK_TEST_TIME_DOC", "x,1"}}),
       "Duration variable VESK_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but "
       "got 1"},
  };
  for (const auto& [env, message] : cases) {
    vesk::expect_eq(failure_message(report_time, env), message);
  }
  // The seed variable is read in the unstable mode only, and before later option errors.
  vesk::expect_eq(failure_message({"-Zunstable-options", "--test-threads", "0"},
                                  unstable_with({{"VESK_TEST_SHUFFLE_SEED", "abc"}})),
                  "VESK_TEST_SHUFFLE_SEED is `abc`, should be a number.");
  // A variable that is set but empty counts as malformed, not as unset.
  vesk::expect_eq(
      failure_message({"-Zunstable-options"}, unstable_with({{"VESK_TEST_SHUFFLE_SEED", ""}})),
      "VESK_TEST_SHUFFLE_SEED is ``, should be a number.");
  // The time variables are read before --color is checked, so the Failure ends parsing before the
  // bad colour can be reported.
  vesk::expect_eq(
      failure_message({"-Zunstable-options", "--report-time", "--color", "bogus"},
                      timed({{"VESK_TEST_TIME_UNIT", "100"}})),
      "Duration variable VESK_TEST_TIME_UNIT expected to have 2 numbers separated by comma, "
      "but got 100");
}

// Colour needs a human-readable format and Always, or Auto while capturing onto a terminal; the
// terminal description is read only then.
VESK_TEST(colour_and_terminal_follow_format_capture_and_standard_output) {
  // One row: the arguments, whether standard output is a terminal, and whether colour must come
  // out.
  struct ColourCase {
    std::vector<std::string> args;
    bool stdout_is_terminal;
    bool colored;
  };
  // The first three rows use the default colour setting, which needs both capturing and a
  // terminal. "always" overrides both conditions, and junit stays plain even on a terminal.
  const std::vector<ColourCase> cases{
      {{}, true, true},
      {{}, false, false},
      {{"--no-capture"}, true, false},
      {{"--color=never"}, true, false},
      {{"--color=always", "--no-capture"}, false, true},
      {{"-q"}, true, true},
      {{"-Zunstable-options", "--format=junit"}, true, false},
  };
  for (const ColourCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), std::string(program));
    // The bootstrap variable is there for the junit row, which needs the unstable mode; it does
    // nothing for the rows without -Z.
    const ParseResult result = parse_run_options(
        args, Environment(unstable_with({{"TERM", "vt100"}}), c.stdout_is_terminal),
        format_options());
    VESK_CHECK(std::holds_alternative<RunOptions>(result), describe(result));
    const RunOptions& options = std::get<RunOptions>(result);
    vesk::expect_eq(options.colored, c.colored, describe(options));
    // TERM is set in each row, so an empty `terminal` can only mean that it was not taken over.
    vesk::expect_eq(options.terminal,
                    c.colored ? std::optional<std::string>("vt100") : std::nullopt);
  }
}

// The runner's own decision over what the embedding process provides: the option, else the
// variable, else the processors. A listing runs nothing and reads neither.
VESK_TEST(thread_count_is_the_option_then_the_variable_then_the_processors) {
  // `variable` is optional so that an unset variable can be told apart from one holding text.
  struct ThreadCase {
    std::vector<std::string> args;
    std::optional<std::string> variable;
    std::uint64_t expected;
  };
  // "junk" would stop the runner if it were read, so the rows containing it prove that the option
  // or --list comes first. A listing gets 1 thread unless the option says otherwise, as with
  // --test-threads=2.
  const std::vector<ThreadCase> cases{
      {{"--test-threads", "3"}, "junk", 3},
      {{}, "7", 7},
      {{}, "+7", 7},
      {{}, "007", 7},
      {{}, "18446744073709551615", 18446744073709551615ULL},
      {{}, std::nullopt, 5},
      {{"--list"}, "junk", 1},
      {{"--list"}, std::nullopt, 1},
      {{"--list", "--test-threads=2"}, std::nullopt, 2},
  };
  for (const ThreadCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), std::string(program));
    Variables variables;
    if (c.variable) variables.emplace("VESK_TEST_THREADS", *c.variable);
    // The last argument is the processor count. The value 5 is expected in just one row, the one
    // with neither option, variable nor listing.
    const ParseResult result =
        parse_run_options(args, Environment(variables, false, 5), format_options());
    VESK_CHECK(std::holds_alternative<RunOptions>(result), describe(result));
    vesk::expect_eq(std::get<RunOptions>(result).thread_count, c.expected,
                    c.variable.value_or("<unset>"));
  }
}

// A malformed thread count stops the runner, after the caller has accepted the request (an
// engine then sees a run that started and never finished).
VESK_TEST(malformed_thread_variable_stops_the_runner_after_the_request_is_accepted) {
  // The number rule of the options applies, so signs other than one plus, blanks, hex and
  // exponents are refused. Zero parses but is no positive count, and 18446744073709551616 is one
  // more than 64 bits can hold.
  for (const std::string value :
       {"0", "", "+", "-1", " 4", "4 ", "4x", "0x10", "++4", "18446744073709551616", "1e3"}) {
    int accepted = 0;
    const std::vector<std::string> args{std::string(program)};
    // Done by hand instead of through failure_message, because that helper has no way to pass the
    // acceptance callback.
    const auto previous = runtime::set_thread_capture(std::make_shared<runtime::CaptureBuffer>());
    std::string message = "<no failure>";
    try {
      (void)parse_run_options(args, Environment(Variables{{"VESK_TEST_THREADS", value}}),
                              format_options(),
                              [&](const RunOptions&) -> std::optional<std::string> {
                                // Returning no text accepts the request, so parsing goes on to the
                                // thread variable.
                                ++accepted;
                                return std::nullopt;
                              });
    } catch (const vesk::Failure& failure) {
      message = failure.message();
    }
    runtime::set_thread_capture(previous);
    vesk::expect_eq(message, "VESK_TEST_THREADS is `" + value + "`, should be a positive integer.");
    // The count is 1 although parsing ended in a Failure, which shows that the callback ran before
    // the variable was read.
    vesk::expect_eq(accepted, 1, value);
  }
}

// What the caller refuses ends parsing with its text; a request with an error is never accepted.
VESK_TEST(acceptance_comes_after_every_other_error_and_its_refusal_is_an_error) {
  int accepted = 0;
  // Returning a text refuses the request; the counter records whether parsing got this far.
  const RequestAccepted refuse = [&](const RunOptions&) -> std::optional<std::string> {
    ++accepted;
    return "cannot write it";
  };
  // Adds the program name like parse does, but also hands over the callback, and returns the
  // described result for comparison.
  const auto parse_with = [&](std::vector<std::string> args, Variables variables) {
    args.insert(args.begin(), std::string(program));
    return describe(
        parse_run_options(args, Environment(std::move(variables)), format_options(), refuse));
  };
  // The thread variable is malformed too, yet an ordinary error comes back and no Failure, because
  // the colour is checked long before that variable is read.
  vesk::expect_eq(parse_with({"--color=bogus"}, {{"VESK_TEST_THREADS", "x"}}),
                  "error: argument for --color must be auto, always, or never (was bogus)");
  // Incomplete sharding variables are reported as an option error, also ahead of acceptance.
  vesk::expect_eq(
      parse_with({}, {{"TEST_TOTAL_SHARDS", "2"}, {"VESK_TEST_THREADS", "x"}}),
      "error: TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not; sharding needs both");
  vesk::expect_eq(parse_with({"--help"}, {}), "help");
  // None of the three calls above may have asked the caller: two ended in an error and one in
  // help.
  vesk::expect_eq(accepted, 0);
  // The refusal ends parsing, so the malformed thread variable is not reached and raises nothing.
  vesk::expect_eq(parse_with({}, {{"VESK_TEST_THREADS", "x"}}), "error: cannot write it");
  vesk::expect_eq(accepted, 1);
}

// Limits beyond the nanosecond range saturate rather than overflow.
VESK_TEST(huge_time_limits_saturate) {
  // 9223372036854 ms is 9223372036854000000 ns, which still fits below the largest signed 64-bit
  // count, 9223372036854775807, and must stay exact. The critical limit is far beyond it and is
  // clamped to the maximum.
  const TimeLimits limits = time_limits_from_variable(
      "T", {}, Environment(Variables{{"T", "9223372036854,18446744073709551615"}}));
  vesk::expect_eq(limits.warn, std::chrono::milliseconds(9223372036854));
  vesk::expect_eq(limits.critical, std::chrono::nanoseconds::max());
}

VESK_TEST(parse_unsigned_number_reasons_follow_the_first_offending_character) {
  // Characters are judged from left to right, so the first problem decides the reason.
  // "1x99999999999999999999" fails at the x before it can overflow, while "99999999999999999999x"
  // overflows at its 20th digit before the x is seen.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"0", "0"},
      {"+17", "17"},
      {"007", "7"},
      {"18446744073709551615", "18446744073709551615"},
      {"", "cannot parse integer from empty string"},
      {"+", "invalid digit found in string"},
      {"-", "invalid digit found in string"},
      {"-0", "invalid digit found in string"},
      {"++1", "invalid digit found in string"},
      {" 1", "invalid digit found in string"},
      {"1 ", "invalid digit found in string"},
      {"1x99999999999999999999", "invalid digit found in string"},
      {"18446744073709551616", "number too large to fit in target type"},
      {"99999999999999999999x", "number too large to fit in target type"},
  };
  for (const auto& [text, expected] : cases) {
    const NumberParse parsed = parse_unsigned_number(text);
    // The expected column holds either the number as text or the reason; printing the value
    // without sign or leading zeros turns "007" into 7.
    vesk::expect_eq(parsed.value ? std::to_string(*parsed.value) : std::string(parsed.reason),
                    expected, std::string("text: '") + text + "'");
  }
}

}  // namespace
}  // namespace command_line
