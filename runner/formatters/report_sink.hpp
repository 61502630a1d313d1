// Where report text goes: a terminal object (standard output with a terminal description that
// can switch colours), plain standard output, a file, or a string in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/io_result.hpp"

namespace vesk::runner {

/// Colour numbers of the terminal's eight basic colours.
enum class TermColor : std::uint8_t { Red = 1, Green = 2, Yellow = 3, Cyan = 6 };

/// What a coloured word of a report stands for; color_for is the one place that colours it.
enum class ColorRole : std::uint8_t { Ok, Failed, Ignored, Bench, Warn, Critical };

/// The colour of a role: ok green, failed and critical red, ignored and warn yellow, bench cyan.
[[nodiscard]] constexpr TermColor color_for(ColorRole role) noexcept {
  switch (role) {
    case ColorRole::Ok:
      return TermColor::Green;
    case ColorRole::Failed:
    case ColorRole::Critical:
      return TermColor::Red;
    case ColorRole::Ignored:
    case ColorRole::Warn:
      return TermColor::Yellow;
    case ColorRole::Bench:
      return TermColor::Cyan;
  }
  return TermColor::Red;
}

/// Every piece is written and flushed at once; write errors are returned, never ignored.
class ReportSink {
 public:
  virtual ~ReportSink() = default;

  /// Writes `text` and flushes it.
  Status put_plain(std::string_view text) { return emit(text); }

  /// When `colored` and this sink can show `color`: switches to it, writes `word`, resets the
  /// attributes and flushes. Otherwise as put_plain.
  Status put_colored(std::string_view word, TermColor color, bool colored);
  /// As put_colored, in the colour of `role`.
  Status put_colored(std::string_view word, ColorRole role, bool colored) {
    return put_colored(word, color_for(role), colored);
  }

  /// True for a terminal object.
  [[nodiscard]] virtual bool is_terminal() const { return false; }

  /// What the crash path writes with, read without allocating: the descriptor (-1 when there is
  /// none) and, on a terminal object, the red and reset escapes.
  struct RawTarget {
    int fd = -1;
    std::string_view red;
    std::string_view reset;
  };
  [[nodiscard]] virtual RawTarget raw_target() const noexcept { return {}; }

  /// Holds back the pieces of one report operation, which are written at the same instant anyway,
  /// until end_group writes them as one piece: one write instead of several per test. A group
  /// holds at most 64 KiB: beyond that what it holds goes out at once. Groups do not nest.
  void begin_group() { grouping_ = true; }
  /// Writes and flushes what the group holds; the sink writes piece by piece again afterwards.
  Status end_group();

 private:
  Status emit(std::string_view piece);

  static constexpr std::size_t group_limit = 64 * 1024;
  bool grouping_ = false;
  std::string group_;

  virtual Status write_impl(std::string_view bytes) = 0;
  /// Escape that sets the foreground to `color`; none when the sink cannot show it.
  [[nodiscard]] virtual std::optional<std::string> color_escape(TermColor) const { return {}; }
  /// Escape that resets all attributes.
  [[nodiscard]] virtual std::string reset_escape() const { return {}; }
};

/// Writes all of `bytes` to the descriptor `fd`, retrying partial and interrupted writes.
[[nodiscard]] Status write_all(int fd, std::string_view bytes);

/// The descriptor reports meant for standard output are written to: 1, or for the length of a
/// run the runner's own duplicate of it, so a test that closes or redirects descriptor 1 cannot
/// take the report with it. Writes to it share the standard streams' lock, as those to 1 do.
[[nodiscard]] int standard_output_descriptor() noexcept;
/// Sets it (the runner's thread, before and after a run).
void set_standard_output_descriptor(int fd) noexcept;

/// Runs `body` (which writes to `sink` and returns a Status) with its pieces written as one.
template <typename Body>
Status put_as_one_piece(ReportSink& sink, Body&& body) {
  sink.begin_group();
  const Status written = body();
  const Status flushed = sink.end_group();
  return written.ok() ? flushed : written;
}

/// Gathers report text for a sink: small pieces in a buffer, a large one written as it is, so a
/// long captured output goes out without being copied whole. The first failed write is kept and
/// every later piece dropped.
class SinkWriter {
 public:
  explicit SinkWriter(ReportSink& sink) : sink_(sink) {}
  void append(std::string_view text);
  /// Writes what the buffer holds; the first error, if any.
  [[nodiscard]] Status finish();

 private:
  static constexpr std::size_t buffer_bytes = 64 * 1024;
  ReportSink& sink_;
  std::string buffer_;
  Status status_ = Done{};
};

/// Plain output to `fd` (not owned), never coloured.
[[nodiscard]] std::unique_ptr<ReportSink> make_plain_sink(int fd);

/// A sink that creates (or empties) the file at `path`.
[[nodiscard]] IoResult<std::unique_ptr<ReportSink>> make_file_sink(const std::string& path);

/// In-memory sink for tests. As a fake terminal it writes colours as "<c N>" ... "</c>".
class StringSink final : public ReportSink {
 public:
  explicit StringSink(bool fake_terminal = false) : fake_terminal_(fake_terminal) {}
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] bool is_terminal() const override { return fake_terminal_; }
  /// After `writes` more successful writes, every write fails with `error` (to test error paths).
  void fail_after(std::size_t writes, IoError error);

 private:
  Status write_impl(std::string_view bytes) override;
  [[nodiscard]] std::optional<std::string> color_escape(TermColor color) const override;
  [[nodiscard]] std::string reset_escape() const override;

  bool fake_terminal_;
  std::string text_;
  std::optional<std::size_t> writes_left_;
  IoError error_;
};

}  // namespace vesk::runner
