// Without capture, each thread's standard output is held back and written in pieces: one
// thread's bytes keep their order across every route to descriptors 1 and 2, a thread's after
// its creator's, a forked child's after its parent's; a flush writes them out, and so does each
// line end on a terminal; the runner's lines come after what the test wrote before them.
#include <signal.h>

#include <cstddef>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "tests/support/e2e.hpp"
#include "tests/support/terminal.hpp"

namespace held_output {
namespace {

using namespace vesk::test_support;

std::string held_program() {
  return fixture_program("fixture_held_output");
}

enum class Target { SharedPipe, Terminal };

ProcessResult run_without_capture(Target target, const std::string& test) {
  const std::vector<std::string> args = {"--no-capture", "--test-threads", "1", "--exact", test};
  if (target == Target::Terminal) {
    TerminalOptions options;
    options.args = args;
    options.env = runner_environment({{"TERM", std::nullopt}});
    return run_on_terminal(held_program(), options);
  }
  ProcessOptions options;
  options.args = args;
  options.env = runner_environment();
  options.stdout_target = StdoutTarget::SharedWithStderr;
  return run_process(held_program(), options);
}

// A terminal turns each line end into CR LF.
std::string as_received(Target target, const std::string& text) {
  return target == Target::Terminal ? replace_all(text, "\n", "\r\n") : text;
}

std::string passing_run(const std::string& test, const std::string& output) {
  return "\nrunning 1 test\ntest " + test + " ... " + output +
         "ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 4 filtered out; "
         "finished in <T>s\n\n";
}

struct OrderCase {
  const char* label;
  Target target;
  const char* test;
  std::string output;  ///< Both descriptors' bytes, in the order they must arrive.
};

const std::string every_route =
    "1 std::cout\n2 printf 2\n3 std::cerr\n4 puts\n5 fputs stderr\n6 write(1)\n7 fwrite\n"
    "8 write(2)\n9 std::clog\n10 fprintf stdout\n11 std::wcout \xC3\xA9\n12 printf 12.5\n13\n"
    "14 fprintf stderr\n15 std::wcerr\n16 std::cout, no line end";
const std::string threads_in_turn = "creator before\nthread line 1\nthread line 2\ncreator after\n";
const std::string forked_child =
    "parent before the fork\nchild\nchild's std::cout\nparent after the child\n";

const OrderCase order_cases[] = {
    {"every_route", Target::SharedPipe, "routes::every_route", every_route},
    {"every_route_terminal", Target::Terminal, "routes::every_route", every_route},
    {"threads", Target::SharedPipe, "routes::threads_in_turn", threads_in_turn},
    {"threads_terminal", Target::Terminal, "routes::threads_in_turn", threads_in_turn},
    {"fork", Target::SharedPipe, "routes::forked_child", forked_child},
    {"fork_terminal", Target::Terminal, "routes::forked_child", forked_child},
};

VESK_TEST_EACH(keeps_every_threads_order_across_every_route, labelled(order_cases), order_case) {
  const ProcessResult result = run_without_capture(order_case.target, order_case.test);
  vesk::expect_eq(result.exit_status, 0, result.describe_end() + result.err);
  vesk::expect_eq(normalise(result.out),
                  as_received(order_case.target, passing_run(order_case.test, order_case.output)));
}

// Eight threads at once each print several times what a held buffer takes: whatever the
// interleaving, every line is whole, each thread's lines come in order, and none is lost.
VESK_TEST(many_threads_interleave_by_whole_lines) {
  const ProcessResult result = run_without_capture(Target::SharedPipe, "routes::many_threads");
  vesk::expect_eq(result.exit_status, 0, result.describe_end() + result.err);
  const std::string head = "\nrunning 1 test\ntest routes::many_threads ... ";
  vesk::check_starts_with(result.out.substr(0, 200), head);
  const std::vector<std::string> lines = split_lines(result.out.substr(head.size()));
  static const std::regex line_pattern(R"(thread ([0-7]) line ([0-9]+) of many)");
  std::vector<int> next_line(8, 0);
  std::size_t at = 0;
  for (; at < lines.size(); ++at) {
    std::smatch match;
    if (!std::regex_match(lines[at], match, line_pattern)) break;
    const auto thread = static_cast<std::size_t>(std::stoi(match[1]));
    vesk::check_eq(std::stoi(match[2]), next_line[thread],
                   "thread " + std::to_string(thread) + ", line " + std::to_string(at));
    next_line[thread] += 1;
  }
  vesk::expect_eq(next_line, std::vector<int>(8, 20000));
  vesk::check_lt(at, lines.size());
  vesk::expect_eq(lines[at], "ok", "a torn or stray line");
}

// SIGKILL ends the process with no chance to write out what is held: what arrives is exactly
// what the flushes wrote out, and on a terminal every whole line as well.
VESK_TEST(a_killed_run_has_written_out_what_each_flush_and_a_terminals_line_end_asked_for) {
  const std::string flushed =
      "\nrunning 1 test\ntest killed::after_flushes ... flushed by std::endl\n"
      "flushed by fflush(stdout)\nflushed by std::flush\nflushed by fflush(stderr)\n";
  const ProcessResult piped = run_without_capture(Target::SharedPipe, "killed::after_flushes");
  vesk::expect_eq(piped.signal, SIGKILL, piped.describe_end());
  vesk::expect_eq(piped.out, flushed);
  const ProcessResult terminal = run_without_capture(Target::Terminal, "killed::after_flushes");
  vesk::expect_eq(terminal.signal, SIGKILL, terminal.describe_end());
  vesk::expect_eq(terminal.out, as_received(Target::Terminal, flushed + "held, a line\n"));
}

}  // namespace
}  // namespace held_output
