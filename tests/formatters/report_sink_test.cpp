// Report sinks: the colour decision with real terminal descriptions, write errors, files.
#include "runner/formatters/report_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <vesk/test.hpp>

#include "runner/cli/run_options.hpp"
#include "runner/formatters/terminal_sink.hpp"

namespace report_sink {
namespace {

using namespace vesk;
using namespace vesk::runner;

/// A pipe whose ends are closed when the test is done.
class Pipe {
 public:
  // O_CLOEXEC keeps both ends out of programs started by exec. A copy of the write end living on
  // in a child process would keep drain() waiting for an end of file.
  Pipe() { vesk::expect_eq(::pipe2(fds_, O_CLOEXEC), 0); }
  // Two copies would close the same descriptor numbers twice.
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  [[nodiscard]] int write_end() const { return fds_[1]; }
  void close_read() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    // The mark makes a second call harmless, which happens when a test has closed this end and the
    // destructor then does it again.
    fds_[0] = -1;
  }
  /// Closes the write end and returns everything written.
  std::string drain() {
    ::close(fds_[1]);
    // Keeps the destructor from closing the number again. The close has to come before the loop:
    // while a write end is open, read() on an empty pipe blocks instead of returning 0.
    fds_[1] = -1;
    std::string text;
    char buffer[256];
    // Ends on 0, the end of file, and also on -1, so a read error only shows as a shorter text.
    // Nothing reads while a sink writes, so what a test writes has to fit the pipe's own buffer.
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Loading a terminal description sets a global of the curses library: the tests of this process
// that load one take turns.
std::mutex terminfo_lock;

/// What put_colored("ok", green) writes for TERM `term` and the colour decision's inputs.
std::string green_ok(ColorChoice choice, bool no_capture, bool stdout_is_terminal,
                     const char* term) {
  // Declared outside the block so that the sink is gone before drain() closes the descriptor it
  // writes to.
  Pipe pipe;
  {
    // Taken before the sink is made and released after it is destroyed, since locals go in reverse
    // order.
    const std::lock_guard<std::mutex> turn(terminfo_lock);
    std::unique_ptr<ReportSink> sink = make_descriptor_sink(pipe.write_end(), term);
    // use_color() is not given `term`. When it says yes for a terminal without colours, the sink
    // itself has to fall back to plain text.
    VESK_EXPECT(
        sink->put_colored("ok", TermColor::Green, use_color(choice, no_capture, stdout_is_terminal))
            .ok());
  }
  return pipe.drain();
}

// Expected escapes as printed by `tput -T xterm-256color setaf 2` / `sgr0` and for linux.
constexpr const char* xterm_green_ok = "\x1b[32mok\x1b(B\x1b[m";
// The colour escape is the same as for xterm and only the reset differs, which shows that the
// reset is taken from the description and is not a fixed text.
constexpr const char* linux_green_ok = "\x1b[32mok\x1b[m\x0f";

// One call of green_ok() and the exact bytes it must return. A null `term` stands for an unset
// TERM.
struct Decision {
  ColorChoice choice;
  bool no_capture;
  bool stdout_is_terminal;
  const char* term;
  const char* expected;
};

// Always wins over no_capture and over an output that is no terminal; Auto needs a terminal and
// no_capture off. The last five rows ask for colour but name a terminal that is unset, empty,
// without colours or unknown.
const Decision decisions[] = {
    {ColorChoice::Always, false, false, "xterm-256color", xterm_green_ok},
    {ColorChoice::Always, true, false, "linux", linux_green_ok},
    {ColorChoice::Auto, false, true, "xterm-256color", xterm_green_ok},
    {ColorChoice::Auto, false, false, "xterm-256color", "ok"},
    {ColorChoice::Auto, true, true, "xterm-256color", "ok"},
    {ColorChoice::Never, false, true, "xterm-256color", "ok"},
    {ColorChoice::Always, false, true, nullptr, "ok"},
    {ColorChoice::Always, false, true, "", "ok"},
    {ColorChoice::Always, false, true, "dumb", "ok"},
    {ColorChoice::Always, false, true, "vt100", "ok"},
    {ColorChoice::Always, false, true, "vesk-no-such-terminal", "ok"},
};

VESK_TEST_EACH(colour_decision_needs_the_choice_a_terminal_object_and_colour_capabilities,
               decisions, c) {
  // The guard has to be a named variable: its text is added to failure messages only while it
  // lives. The null TERM is replaced before it is printed.
  auto note = vesk::context("choice ", static_cast<int>(c.choice), ", no_capture ", c.no_capture,
                            ", tty ", c.stdout_is_terminal, ", TERM ", c.term ? c.term : "(unset)");
  vesk::expect_eq(green_ok(c.choice, c.no_capture, c.stdout_is_terminal, c.term),
                  std::string_view(c.expected));
}

// Being a terminal is less than having colours: "dumb" and "vt100" are true here, yet in the table
// above they get plain text.
const std::pair<const char*, bool> terminal_objects[] = {
    {"xterm-256color", true}, {"dumb", true},
    {"vt100", true},          {"", false},
    {nullptr, false},         {"vesk-no-such-terminal", false},
};

VESK_TEST_EACH(colour_decision_terminal_object_whenever_the_description_is_found, terminal_objects,
               c) {
  auto note = vesk::context("TERM ", c.first ? c.first : "(unset)");
  const std::lock_guard<std::mutex> turn(terminfo_lock);
  // Nothing is written here, and the answer has to follow from the name alone, whatever standard
  // output is in this run.
  vesk::expect_eq(make_descriptor_sink(STDOUT_FILENO, c.first)->is_terminal(), c.second);
}

/// A terminfo directory with descriptions made for these tests, found through TERMINFO.
/// TERMINFO is the process's: the tests on this fixture run in processes of their own.
class CustomTerminals {
 public:
  CustomTerminals() {
    // The process number keeps tests that run at the same time in separate directories.
    dir_ = std::filesystem::temp_directory_path() / ("vesk-terminfo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::filesystem::path source = dir_ / "terminals.src";
    // The temporary stream is closed at the end of the statement, so tic reads a complete file.
    // Except for the four-colour entry and the one with the ninth parameter, each entry leaves out
    // one capability.
    std::ofstream(source) << "vesk-four|four colours,\n"
                             "\tcolors#4, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[0m,\n"
                             "vesk-nosetab|foreground only,\n"
                             "\tcolors#8, setaf=\\E[3%p1%dm, sgr0=\\E[0m,\n"
                             "vesk-nosgr0|colours that cannot be reset,\n"
                             "\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n"
                             "vesk-ninth|a foreground that reads the ninth parameter,\n"
                             "\tcolors#8, setaf=\\E[3%p1%d;%p9%dm, setab=\\E[4%p1%dm, "
                             "sgr0=\\E[0m,\n";
    const std::string command = "tic -o '" + dir_.string() + "' '" + source.string() + "'";
    // A check and not an expectation, as no test on this fixture means anything without the
    // compiled descriptions.
    vesk::check_eq(std::system(command.c_str()), 0, command);
    const char* old = std::getenv("TERMINFO");
    // Copied before setenv() below, which may invalidate the pointer from getenv().
    if (old != nullptr) saved_ = old;
    ::setenv("TERMINFO", dir_.c_str(), 1);
  }
  CustomTerminals(const CustomTerminals&) = delete;
  CustomTerminals& operator=(const CustomTerminals&) = delete;
  ~CustomTerminals() {
    if (saved_) {
      ::setenv("TERMINFO", saved_->c_str(), 1);
    } else {
      ::unsetenv("TERMINFO");
    }
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_;
  // Empty when TERMINFO was not set, so that the destructor can tell this from a variable set to
  // an empty text.
  std::optional<std::string> saved_;
};

VESK_TEST_F(CustomTerminals, colour_numbers_at_or_above_the_count_are_not_switched,
            vesk::isolated()) {
  // With a count of 4 the valid numbers are 0 to 3, so 1 and 3 have escapes and 6 has none.
  const std::optional<TerminalColors> four = terminal_colors_for("vesk-four");
  VESK_CHECK(four.has_value());
  vesk::expect_eq(four->foreground[1], "\x1b[31m");
  vesk::expect_eq(four->foreground[3], "\x1b[33m");
  vesk::expect_eq(four->foreground[6], std::nullopt);
  vesk::expect_eq(four->reset, "\x1b[0m");

  Pipe pipe;
  {
    std::unique_ptr<ReportSink> sink = make_descriptor_sink(pipe.write_end(), "vesk-four");
    // Cyan is number 6, beyond the four colours: the text goes out bare, without even a reset.
    // Yellow is 3 and gets both escapes.
    VESK_CHECK(sink->put_colored("bench", TermColor::Cyan, true).ok());
    VESK_CHECK(sink->put_colored("i", TermColor::Yellow, true).ok());
  }
  vesk::expect_eq(pipe.drain(), "bench\x1b[33mi\x1b[0m");
}

VESK_TEST_F(CustomTerminals, without_background_or_reset_capability_there_are_no_colours,
            vesk::isolated()) {
  for (const char* term : {"vesk-nosetab", "vesk-nosgr0"}) {
    auto note = vesk::context("TERM ", term);
    const std::optional<TerminalColors> colors = terminal_colors_for(term);
    // The description is found, so there is a value; it is the single colours in it that are
    // missing, although the entry gives a count of 8.
    VESK_CHECK(colors.has_value());
    for (const std::optional<std::string>& escape : colors->foreground) {
      vesk::expect_eq(escape, std::nullopt);
    }
    Pipe pipe;
    {
      std::unique_ptr<ReportSink> sink = make_descriptor_sink(pipe.write_end(), term);
      VESK_CHECK(sink->put_colored("ok", TermColor::Green, true).ok());
    }
    vesk::expect_eq(pipe.drain(), "ok");
  }
}

VESK_TEST_F(CustomTerminals, parameters_the_description_does_not_get_are_zero, vesk::isolated()) {
  const std::optional<TerminalColors> colors = terminal_colors_for("vesk-ninth");
  VESK_CHECK(colors.has_value());
  // For colour 2, `3%p1%d;` gives "32;" and the unset ninth parameter gives "0", then "m" follows.
  vesk::expect_eq(colors->foreground[2], "\x1b[32;0m");
  vesk::expect_eq(colors->foreground[7], "\x1b[37;0m");
}

// Broken-pipe signals are the process's: the test runs in a process of its own.
VESK_TEST(descriptor_sink_write_errors_carry_the_system_description, vesk::isolated()) {
  vesk::expect_eq(IoError::from_errno(EPIPE).description, "Broken pipe (os error 32)");

  // The runtime ignores the broken-pipe signal; do the same so the write can fail instead.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  // Without a reader the write fails with EPIPE, now that the signal no longer ends the process.
  pipe.close_read();
  const Status broken = make_plain_sink(pipe.write_end())->put_plain("text");
  // Put back before the checks, which leave the test when they fail.
  std::signal(SIGPIPE, previous);
  VESK_CHECK(!broken.ok());
  vesk::expect_eq(broken.error().description, "Broken pipe (os error 32)");

  // This device opens normally and fails every write with ENOSPC, so the error has to come from
  // the write.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  vesk::check_ge(full, 0);
  const Status no_space = make_plain_sink(full)->put_colored("x", TermColor::Red, true);
  ::close(full);
  VESK_CHECK(!no_space.ok());
  vesk::expect_eq(no_space.error().description, "No space left on device (os error 28)");
}

VESK_TEST(file_sink_creates_or_empties_the_file) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vesk-log-" + std::to_string(::getpid()) + ".txt");
  // Longer than the new text, so a sink that overwrote without emptying would leave a tail behind.
  std::ofstream(path) << "old contents that must go\n";
  {
    IoResult<std::unique_ptr<ReportSink>> sink = make_file_sink(path.string());
    VESK_CHECK(sink.ok());
    VESK_EXPECT(!sink.value()->is_terminal());
    // Colour is asked for, but the file must hold the bare "ok".
    VESK_CHECK(sink.value()->put_colored("ok", TermColor::Green, true).ok());
    VESK_CHECK(sink.value()->put_plain(" t\n").ok());
  }
  std::ifstream in(path);
  vesk::expect_eq(std::string(std::istreambuf_iterator<char>(in), {}), "ok t\n");
  std::filesystem::remove(path);

  // The missing directory is reported when the sink is made, not at its first write.
  IoResult<std::unique_ptr<ReportSink>> missing = make_file_sink("/nonexistent-dir/log.txt");
  VESK_CHECK(!missing.ok());
  vesk::expect_eq(missing.error().description, "No such file or directory (os error 2)");
}

VESK_TEST(string_sink_fails_after_the_given_number_of_writes) {
  StringSink sink(true);
  // Coloured and plain writes count alike: "a" and "b" pass, "c" fails, and so does "d" after it.
  // The text keeps only what was written before the failure.
  sink.fail_after(2, IoError{"disk on fire"});
  VESK_EXPECT(sink.put_plain("a").ok());
  VESK_EXPECT(sink.put_colored("b", TermColor::Red, true).ok());
  const Status third = sink.put_plain("c");
  VESK_CHECK(!third.ok());
  vesk::expect_eq(third.error().description, "disk on fire");
  VESK_EXPECT(!sink.put_plain("d").ok());
  vesk::expect_eq(sink.text(), "a<c 1>b</c>");
}

}  // namespace
}  // namespace report_sink
