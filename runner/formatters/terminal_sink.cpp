// The terminal object: standard output with the colour escapes of a terminal description.
// This is the only file that sees the terminfo header, whose macros clash with ordinary names.
#include "runner/formatters/terminal_sink.hpp"

#include <unistd.h>

#include <string>
#include <utility>

#include "runner/formatters/held_descriptor.hpp"

// Last, so that its macros cannot reach the headers above.
#include <term.h>

namespace vesk::runner {
namespace {

class TerminalSink final : public ReportSink {
 public:
  TerminalSink(int fd, TerminalColors colors) : held_(fd), colors_(std::move(colors)) {}
  [[nodiscard]] bool is_terminal() const override { return true; }
  [[nodiscard]] RawTarget raw_target() const noexcept override {
    const int fd = held_.fd_if_held();
    const std::optional<std::string>& red =
        colors_.foreground[static_cast<std::size_t>(TermColor::Red)];
    if (!red) return {fd, {}, {}};
    return {fd, *red, colors_.reset};
  }

 private:
  Status write_impl(std::string_view bytes) override {
    VESK_TRY(held_.check());
    return write_all(held_.fd(), bytes);
  }
  [[nodiscard]] std::optional<std::string> color_escape(TermColor color) const override {
    return colors_.foreground[static_cast<std::size_t>(color)];
  }
  [[nodiscard]] std::string reset_escape() const override { return colors_.reset; }

  HeldDescriptor held_;
  TerminalColors colors_;
};

/// A string capability of the current description, or empty when it is absent.
std::optional<std::string> string_capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return std::string(value);
}

TerminalColors read_colors() {
  TerminalColors colors;
  const std::optional<std::string> reset = string_capability("sgr0");
  const std::optional<std::string> setaf = string_capability("setaf");
  // A description lacking any of these counts as having no colours at all: without sgr0 a
  // colour could never be undone, and the user's prompt would stay coloured.
  if (!reset || !setaf || !string_capability("setab")) return colors;
  colors.reset = *reset;
  const int count = tigetnum("colors");
  for (int number = 0; number < static_cast<int>(colors.foreground.size()); ++number) {
    if (number >= count) break;
    // All nine parameters a capability may read (%p1 to %p9), so none comes from beyond them.
    const char* expanded = tiparm(setaf->c_str(), number, 0, 0, 0, 0, 0, 0, 0, 0);
    if (expanded != nullptr) colors.foreground[static_cast<std::size_t>(number)] = expanded;
  }
  return colors;
}

}  // namespace

std::optional<TerminalColors> terminal_colors_for(std::string_view term_name) {
  if (term_name.empty()) return {};
  const std::string name(term_name);
  TERMINAL* const previous = cur_term;
  int error = 0;
  // setupterm returns 0 (OK) on success. A non-null error out-parameter keeps setupterm from
  // printing or exiting when nothing is found.
  if (setupterm(name.c_str(), STDOUT_FILENO, &error) != 0) {
    set_curterm(previous);
    return {};
  }
  TerminalColors colors = read_colors();
  TERMINAL* const loaded = set_curterm(previous);
  del_curterm(loaded);
  return colors;
}

std::unique_ptr<ReportSink> make_descriptor_sink(int fd, const char* term_name) {
  if (term_name != nullptr) {
    if (std::optional<TerminalColors> colors = terminal_colors_for(term_name)) {
      return std::make_unique<TerminalSink>(fd, std::move(*colors));
    }
  }
  return make_plain_sink(fd);
}

std::unique_ptr<ReportSink> make_stdout_sink(const std::optional<std::string>& terminal) {
  return make_descriptor_sink(standard_output_descriptor(), terminal ? terminal->c_str() : nullptr);
}

}  // namespace vesk::runner
