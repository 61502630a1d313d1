// Colour end to end: the exact bytes a real terminal receives, against the escapes the terminal
// description itself gives, and every condition under which colour must stay off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/e2e.hpp"
#include "tests/support/terminal.hpp"

namespace vesk::test_support {
namespace {

std::string tput(const std::vector<std::string>& capability) {
  ProcessOptions options;
  options.args = {"-T", "xterm-256color"};
  options.args.insert(options.args.end(), capability.begin(), capability.end());
  const ProcessResult result = run_process("/usr/bin/tput", options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return result.out;
}

// Marks in expected texts: <G>reen, <Y>ellow, <R>ed, <C>yan, <0> reset.
std::string with_colours(std::string text, bool coloured) {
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
const char* const pass_terse =
    "\nrunning 1 test\n<G>.<0>\ntest result: <G>ok<0>. 1 passed; 0 failed; 0 ignored; "
    "0 measured; 0 filtered out; finished in <T>s\n\n";
const char* const bench_ignored =
    "\nrunning 1 test\ntest tests::amp_block_layouts_are_bijections ... <Y>ignored<0>\n\n"
    "test result: <G>ok<0>. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; "
    "finished in <T>s\n\n";
const char* const listing =
    "tests::amp_block_layouts_are_bijections: test\n\n1 test, 0 benchmarks\n";

struct ColourCase {
  const char* label;
  bool on_terminal;
  std::optional<std::string> term;  // absent: TERM unset
  std::vector<std::string> args;
  const char* expected;
  bool coloured;
};

void PrintTo(const ColourCase& colour_case, std::ostream* out) {
  *out << colour_case.label;
}

class GemmColour : public testing::TestWithParam<ColourCase> {};

ProcessResult run_case(const ColourCase& colour_case) {
  auto env = runner_environment({{"TERM", colour_case.term}});
  if (colour_case.on_terminal) {
    TerminalOptions options;
    options.args = colour_case.args;
    options.env = env;
    return run_on_terminal(gemm_program(), options);
  }
  return run_runner(gemm_program(), colour_case.args, env);
}

TEST_P(GemmColour, WritesExactlyTheExpectedBytes) {
  const ColourCase& colour_case = GetParam();
  const ProcessResult result = run_case(colour_case);
  EXPECT_EQ(result.exit_status, 0) << result.describe_end() << "\n" << result.err;
  std::string expected = with_colours(colour_case.expected, colour_case.coloured);
  // The terminal's line discipline turns every line end into CR LF.
  if (colour_case.on_terminal) expected = replace_all(expected, "\n", "\r\n");
  EXPECT_EQ(normalise(result.out), expected);
}

const std::string xterm = "xterm-256color";

INSTANTIATE_TEST_SUITE_P(
    Table, GemmColour,
    testing::Values(
        ColourCase{"terminal_auto", true, xterm, {}, pass_pretty, true},
        ColourCase{"terminal_one_thread", true, xterm, {"--test-threads", "1"}, pass_pretty, true},
        ColourCase{"terminal_terse", true, xterm, {"-q"}, pass_terse, true},
        ColourCase{"terminal_never", true, xterm, {"--color", "never"}, pass_pretty, false},
        ColourCase{
            "terminal_auto_without_capture", true, xterm, {"--no-capture"}, pass_pretty, false},
        ColourCase{
            "terminal_listing", true, xterm, {"--list", "--color", "always"}, listing, false},
        ColourCase{"terminal_term_unset_always",
                   true,
                   std::nullopt,
                   {"--color", "always"},
                   pass_pretty,
                   false},
        ColourCase{"pipe_auto", false, xterm, {}, pass_pretty, false},
        ColourCase{"pipe_always", false, xterm, {"--color", "always"}, pass_pretty, true},
        ColourCase{"pipe_always_ignored_is_yellow",
                   false,
                   xterm,
                   {"--color=always", "--bench"},
                   bench_ignored,
                   true},
        ColourCase{"pipe_term_unset_always",
                   false,
                   std::nullopt,
                   {"--color", "always"},
                   pass_pretty,
                   false},
        ColourCase{
            "pipe_term_without_colours", false, "dumb", {"--color", "always"}, pass_pretty, false},
        ColourCase{"pipe_unknown_term",
                   false,
                   "no-such-terminal-type",
                   {"--color", "always"},
                   pass_pretty,
                   false}),
    CaseLabel());

TEST(FixtureColour, FailuresAreRedAndIgnoredTestsYellowInBothFormats) {
  const auto env = runner_environment({{"TERM", xterm}});
  const std::vector<std::string> selection = {"--color", "always",      "--test-threads",
                                              "1",       "not_failing", "with_message"};
  const std::string tail =
      "failures:\n\n---- expected::not_failing stdout ----\nnote: test did not panic as expected "
      "at <AT:not_failing()>\n\nfailures:\n    expected::not_failing\n\n"
      "test result: <R>FAILED<0>. 0 passed; 1 failed; 1 ignored; 0 measured; 18 filtered out; "
      "finished in <T>s\n\n";
  const ProcessResult pretty = run_runner(fixture_program("fixture_outcomes"), selection, env);
  EXPECT_EQ(pretty.exit_status, 101) << pretty.describe_end();
  EXPECT_EQ(normalise(pretty.out),
            resolve_locations(with_colours("\nrunning 2 tests\ntest expected::not_failing - should "
                                           "panic ... <R>FAILED<0>\ntest ignored::with_message ... "
                                           "<Y>ignored, not ready yet<0>\n\n" +
                                               tail,
                                           true),
                              "tests/fixtures/fixture_outcomes.cpp"));

  std::vector<std::string> terse_args = selection;
  terse_args.push_back("-q");
  const ProcessResult terse = run_runner(fixture_program("fixture_outcomes"), terse_args, env);
  EXPECT_EQ(
      normalise(terse.out),
      resolve_locations(with_colours("\nrunning 2 tests\nexpected::not_failing --- <R>FAILED<0>\n"
                                     "<Y>i<0>\n" +
                                         tail,
                                     true),
                        "tests/fixtures/fixture_outcomes.cpp"));

  const ProcessResult bench = run_runner(fixture_program("fixture_outcomes"),
                                         {"--color", "always", "--bench", "bench::"}, env);
  EXPECT_NE(bench.out.find(with_colours("test bench::sum_bytes ... <C>bench<0>: ", true)),
            std::string::npos)
      << bench.out;
}

}  // namespace
}  // namespace vesk::test_support
