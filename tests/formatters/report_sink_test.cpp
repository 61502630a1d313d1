// Report sinks: the colour decision with real terminal descriptions, write errors, files.
#include "runner/formatters/report_sink.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "runner/cli/run_options.hpp"
#include "runner/formatters/terminal_sink.hpp"

namespace vesk::runner {
namespace {

/// A pipe whose ends are closed when the test is done.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  [[nodiscard]] int write_end() const { return fds_[1]; }
  void close_read() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  /// Closes the write end and returns everything written.
  std::string drain() {
    ::close(fds_[1]);
    fds_[1] = -1;
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

/// What put_colored("ok", green) writes for TERM `term` and the colour decision's inputs.
std::string green_ok(ColorChoice choice, bool no_capture, bool stdout_is_terminal,
                     const char* term) {
  Pipe pipe;
  {
    std::unique_ptr<ReportSink> sink = make_descriptor_sink(pipe.write_end(), term);
    EXPECT_TRUE(
        sink->put_colored("ok", TermColor::Green, use_color(choice, no_capture, stdout_is_terminal))
            .ok());
  }
  return pipe.drain();
}

// Expected escapes as printed by `tput -T xterm-256color setaf 2` / `sgr0` and for linux.
constexpr const char* xterm_green_ok = "\x1b[32mok\x1b(B\x1b[m";
constexpr const char* linux_green_ok = "\x1b[32mok\x1b[m\x0f";

TEST(ColourDecision, NeedsTheChoiceATerminalObjectAndColourCapabilities) {
  struct Case {
    ColorChoice choice;
    bool no_capture;
    bool stdout_is_terminal;
    const char* term;
    const char* expected;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    EXPECT_EQ(green_ok(c.choice, c.no_capture, c.stdout_is_terminal, c.term), c.expected)
        << "choice " << static_cast<int>(c.choice) << ", no_capture " << c.no_capture << ", tty "
        << c.stdout_is_terminal << ", TERM " << (c.term ? c.term : "(unset)");
  }
}

TEST(ColourDecision, TerminalObjectWheneverTheDescriptionIsFound) {
  const std::pair<const char*, bool> cases[] = {
      {"xterm-256color", true}, {"dumb", true},
      {"vt100", true},          {"", false},
      {nullptr, false},         {"vesk-no-such-terminal", false},
  };
  for (const auto& [term, terminal] : cases) {
    EXPECT_EQ(make_descriptor_sink(STDOUT_FILENO, term)->is_terminal(), terminal)
        << (term ? term : "(unset)");
  }
}

/// A terminfo directory with descriptions made for these tests, found through TERMINFO.
class CustomTerminals : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vesk-terminfo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::filesystem::path source = dir_ / "terminals.src";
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
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const char* old = std::getenv("TERMINFO");
    if (old != nullptr) saved_ = old;
    ::setenv("TERMINFO", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TERMINFO", saved_->c_str(), 1);
    } else {
      ::unsetenv("TERMINFO");
    }
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(CustomTerminals, ColourNumbersAtOrAboveTheCountAreNotSwitched) {
  const std::optional<TerminalColors> four = terminal_colors_for("vesk-four");
  ASSERT_TRUE(four);
  EXPECT_EQ(four->foreground[1], "\x1b[31m");
  EXPECT_EQ(four->foreground[3], "\x1b[33m");
  EXPECT_EQ(four->foreground[6], std::nullopt);
  EXPECT_EQ(four->reset, "\x1b[0m");

  Pipe pipe;
  {
    std::unique_ptr<ReportSink> sink = make_descriptor_sink(pipe.write_end(), "vesk-four");
    ASSERT_TRUE(sink->put_colored("bench", TermColor::Cyan, true).ok());
    ASSERT_TRUE(sink->put_colored("i", TermColor::Yellow, true).ok());
  }
  EXPECT_EQ(pipe.drain(), "bench\x1b[33mi\x1b[0m");
}

TEST_F(CustomTerminals, WithoutBackgroundOrResetCapabilityThereAreNoColours) {
  for (const char* term : {"vesk-nosetab", "vesk-nosgr0"}) {
    const std::optional<TerminalColors> colors = terminal_colors_for(term);
    ASSERT_TRUE(colors) << term;
    for (const std::optional<std::string>& escape : colors->foreground) {
      EXPECT_EQ(escape, std::nullopt) << term;
    }
    Pipe pipe;
    {
      std::unique_ptr<ReportSink> sink = make_descriptor_sink(pipe.write_end(), term);
      ASSERT_TRUE(sink->put_colored("ok", TermColor::Green, true).ok());
    }
    EXPECT_EQ(pipe.drain(), "ok") << term;
  }
}

TEST_F(CustomTerminals, ParametersTheDescriptionDoesNotGetAreZero) {
  const std::optional<TerminalColors> colors = terminal_colors_for("vesk-ninth");
  ASSERT_TRUE(colors);
  EXPECT_EQ(colors->foreground[2], "\x1b[32;0m");
  EXPECT_EQ(colors->foreground[7], "\x1b[37;0m");
}

TEST(DescriptorSink, WriteErrorsCarryTheSystemDescription) {
  EXPECT_EQ(IoError::from_errno(EPIPE).description, "Broken pipe (os error 32)");

  // The runtime ignores the broken-pipe signal; do the same so the write can fail instead.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.close_read();
  const Status broken = make_plain_sink(pipe.write_end())->put_plain("text");
  std::signal(SIGPIPE, previous);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().description, "Broken pipe (os error 32)");

  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const Status no_space = make_plain_sink(full)->put_colored("x", TermColor::Red, true);
  ::close(full);
  ASSERT_FALSE(no_space.ok());
  EXPECT_EQ(no_space.error().description, "No space left on device (os error 28)");
}

TEST(FileSink, CreatesOrEmptiesTheFile) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vesk-log-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(path) << "old contents that must go\n";
  {
    IoResult<std::unique_ptr<ReportSink>> sink = make_file_sink(path.string());
    ASSERT_TRUE(sink.ok());
    EXPECT_FALSE(sink.value()->is_terminal());
    ASSERT_TRUE(sink.value()->put_colored("ok", TermColor::Green, true).ok());
    ASSERT_TRUE(sink.value()->put_plain(" t\n").ok());
  }
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ok t\n");
  std::filesystem::remove(path);

  IoResult<std::unique_ptr<ReportSink>> missing = make_file_sink("/nonexistent-dir/log.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().description, "No such file or directory (os error 2)");
}

TEST(StringSink, FailsAfterTheGivenNumberOfWrites) {
  StringSink sink(true);
  sink.fail_after(2, IoError{"disk on fire"});
  EXPECT_TRUE(sink.put_plain("a").ok());
  EXPECT_TRUE(sink.put_colored("b", TermColor::Red, true).ok());
  const Status third = sink.put_plain("c");
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().description, "disk on fire");
  EXPECT_FALSE(sink.put_plain("d").ok());
  EXPECT_EQ(sink.text(), "a<c 1>b</c>");
}

}  // namespace
}  // namespace vesk::runner
