// Colour end to end: the exact bytes a real terminal receives, against the escapes the terminal
// description itself gives, and every condition under which colour must stay off.
#include <optional>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/terminal.hpp"

namespace terminal_colour {
namespace {

using namespace vesk;
using namespace vesk::test_support;

// Runs tput for one capability and returns the bytes it prints, such as those for {"setaf", "2"},
// which is green. The -T option names the terminal type, so the answer does not depend on the TERM
// this test inherited. It has to stay the same type as xterm below, because the coloured runs use
// that one and are compared with these bytes.
std::string tput(const std::vector<std::string>& capability) {
  ProcessOptions options;
  options.args = {"-T", "xterm-256color"};
  options.args.insert(options.args.end(), capability.begin(), capability.end());
  const ProcessResult result = run_process("/usr/bin/tput", options);
  vesk::expect_eq(result.exit_status, 0, result.describe_end() + "\n" + result.err);
  return result.out;
}

// Marks in expected texts: <G>reen, <Y>ellow, <R>ed, <C>yan, <0> reset.
std::string with_colours(std::string text, bool coloured) {
  // With coloured false each mark becomes nothing and tput is not run, so "<G>ok<0>" turns into
  // plain "ok". With it true tput runs five times, whether or not a mark occurs in the text. Other
  // marks, such as <T> for the elapsed time, pass through and match what normalise leaves in the
  // output.
  text = replace_all(text, "<G>", coloured ? tput({"setaf", "2"}) : "");
  text = replace_all(text, "<Y>", coloured ? tput({"setaf", "3"}) : "");
  text = replace_all(text, "<R>", coloured ? tput({"setaf", "1"}) : "");
  text = replace_all(text, "<C>", coloured ? tput({"setaf", "6"}) : "");
  return replace_all(text, "<0>", coloured ? tput({"sgr0"}) : "");
}

const char* const pass_pretty =
    "\nrunning 1 test\ntest tests::amp_block_layouts_are_bijections ... <G>ok<0>\n\n"
    "test result: <G>ok<0>. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
    "finished in <T>s\n\n";
// The escapes enclose the dot alone, and the line end comes after the reset.
const char* const pass_terse =
    "\nrunning 1 test\n<G>.<0>\ntest result: <G>ok<0>. 1 passed; 0 failed; 0 ignored; "
    "0 measured; 0 filtered out; finished in <T>s\n\n";
// An ignored test does not fail the run, so the summary is still a green ok and the exit status 0.
const char* const bench_ignored =
    "\nrunning 1 test\ntest tests::amp_block_layouts_are_bijections ... <Y>ignored<0>\n\n"
    "test result: <G>ok<0>. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; "
    "finished in <T>s\n\n";
// Without any colour marks this text is the same for either value of coloured.
const char* const listing =
    "tests::amp_block_layouts_are_bijections: test\n\n1 test, 0 benchmarks\n";

struct ColourCase {
  const char* label;
  bool on_terminal;
  std::optional<std::string> term;  // absent: TERM unset
  std::vector<std::string> args;
  const char* expected;
  // The expected answer, stated for each row and not worked out from the other fields.
  bool coloured;
};

ProcessResult run_case(const ColourCase& colour_case) {
  // One environment serves both kinds of run, so a terminal row and a pipe row with equal term and
  // args differ only in where the output goes.
  auto env = runner_environment({{"TERM", colour_case.term}});
  if (colour_case.on_terminal) {
    TerminalOptions options;
    options.args = colour_case.args;
    options.env = env;
    return run_on_terminal(gemm_program(), options);
  }
  return run_runner(gemm_program(), colour_case.args, env);
}

// Must stay defined above colour_cases, which copies it while the file's globals are initialised
// in order of definition.
const std::string xterm = "xterm-256color";

// The rows pair each choice with what overrides it: "never" wins on a terminal, and "always" wins
// on a pipe, but not over a TERM that is unset, unknown or without colours. Running without
// capture turns the automatic choice off even on a terminal.
const std::vector<ColourCase> colour_cases = {
    {"terminal_auto", true, xterm, {}, pass_pretty, true},
    {"terminal_one_thread", true, xterm, {"--test-threads", "1"}, pass_pretty, true},
    {"terminal_terse", true, xterm, {"-q"}, pass_terse, true},
    {"terminal_never", true, xterm, {"--color", "never"}, pass_pretty, false},
    {"terminal_auto_without_capture", true, xterm, {"--no-capture"}, pass_pretty, false},
    {"terminal_listing", true, xterm, {"--list", "--color", "always"}, listing, false},
    {"terminal_term_unset_always", true, std::nullopt, {"--color", "always"}, pass_pretty, false},
    {"pipe_auto", false, xterm, {}, pass_pretty, false},
    {"pipe_always", false, xterm, {"--color", "always"}, pass_pretty, true},
    {"pipe_always_ignored_is_yellow",
     false,
     xterm,
     {"--color=always", "--bench"},
     bench_ignored,
     true},
    {"pipe_term_unset_always", false, std::nullopt, {"--color", "always"}, pass_pretty, false},
    {"pipe_term_without_colours", false, "dumb", {"--color", "always"}, pass_pretty, false},
    {"pipe_unknown_term",
     false,
     "no-such-terminal-type",
     {"--color", "always"},
     pass_pretty,
     false},
};

VESK_TEST_EACH(gemm_writes_exactly_the_expected_bytes, labelled(colour_cases), colour_case) {
  const ProcessResult result = run_case(colour_case);
  vesk::expect_eq(result.exit_status, 0, result.describe_end() + "\n" + result.err);
  std::string expected = with_colours(colour_case.expected, colour_case.coloured);
  // The terminal's line discipline turns every line end into CR LF.
  if (colour_case.on_terminal) expected = replace_all(expected, "\n", "\r\n");
  // The whole output is compared, so a single stray escape fails a row that expects no colour.
  vesk::expect_eq(normalise(result.out), expected);
}

VESK_TEST(fixture_failures_are_red_and_ignored_tests_yellow_in_both_formats) {
  const auto env = runner_environment({{"TERM", xterm}});
  // Without --exact the two names act as filters on part of a test's name. They pick one failing
  // and one ignored test out of 20, hence the 18 filtered out below, and one thread keeps their
  // order fixed.
  const std::vector<std::string> selection = {"--color", "always",      "--test-threads",
                                              "1",       "not_failing", "with_message"};
  // Both formats end in this same text, in which only the word FAILED of the summary is coloured.
  const std::string tail =
      "failures:\n\n---- expected::not_failing stdout ----\nnote: test did not panic as expected "
      "at <AT:not_failing()>\n\nfailures:\n    expected::not_failing\n\n"
      "test result: <R>FAILED<0>. 0 passed; 1 failed; 1 ignored; 0 measured; 18 filtered out; "
      "finished in <T>s\n\n";
  const ProcessResult pretty = run_runner(fixture_program("fixture_outcomes"), selection, env);
  vesk::expect_eq(pretty.exit_status, 101, pretty.describe_end());
  // The colour marks are filled in first and the <AT:...> mark afterwards; neither step touches
  // the other's marks.
  vesk::expect_eq(
      normalise(pretty.out),
      resolve_locations(with_colours("\nrunning 2 tests\ntest expected::not_failing - should "
                                     "panic ... <R>FAILED<0>\ntest ignored::with_message ... "
                                     "<Y>ignored, not ready yet<0>\n\n" +
                                         tail,
                                     true),
                        "tests/fixtures/fixture_outcomes.cpp"));

  std::vector<std::string> terse_args = selection;
  terse_args.push_back("-q");
  const ProcessResult terse = run_runner(fixture_program("fixture_outcomes"), terse_args, env);
  // In the terse format the failing test gets a line with its name, while the ignored one shrinks
  // to a yellow "i" and loses its message.
  vesk::expect_eq(
      normalise(terse.out),
      resolve_locations(with_colours("\nrunning 2 tests\nexpected::not_failing --- <R>FAILED<0>\n"
                                     "<Y>i<0>\n" +
                                         tail,
                                     true),
                        "tests/fixtures/fixture_outcomes.cpp"));

  // The text after the colon holds measured times that change from run to run, so only the part up
  // to it is looked for.
  const ProcessResult bench = run_runner(fixture_program("fixture_outcomes"),
                                         {"--color", "always", "--bench", "bench::"}, env);
  vesk::expect_contains(bench.out, with_colours("test bench::sum_bytes ... <C>bench<0>: ", true));
}

}  // namespace
}  // namespace terminal_colour
