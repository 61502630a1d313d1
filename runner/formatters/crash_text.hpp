// What the formatters write when the process ends during a run (a fatal signal or an exit), and
// the tools they write it with. That path may not allocate or take a lock: it writes through a
// fixed buffer with write(2) only, and encodes text piece by piece as the normal reports do
// (the encoders below produce the same bytes as decode_utf8_lossy, json_escape,
// xml_attribute_value and to_cdata; a test holds them to it).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "runner/control/test_ref.hpp"
#include "runner/formatters/json_text.hpp"
#include "runner/formatters/xml_text.hpp"
#include "runtime/capture/utf8.hpp"
#include "vesk/descriptor.hpp"

namespace vesk::runner {

/// Bytes for one descriptor, gathered in a fixed buffer and written with write(2) alone. A write
/// that would block waits for the descriptor; a failed one ends all writing. Nothing allocates.
class RawWriter {
 public:
  /// Writes to `fd`; a negative `fd` swallows everything.
  explicit RawWriter(int fd) noexcept : fd_(fd) {}
  ~RawWriter() { flush(); }
  RawWriter(const RawWriter&) = delete;
  RawWriter& operator=(const RawWriter&) = delete;

  void append(std::string_view text) noexcept;
  /// `value` in decimal digits.
  void append_decimal(std::uint64_t value) noexcept;
  /// Writes what the buffer holds.
  void flush() noexcept;

 private:
  void write_out(std::string_view bytes) noexcept;

  int fd_;
  std::size_t used_ = 0;
  char buffer_[4096];
};

/// A test that was running when the process ended.
struct CrashedTest {
  TestRef desc;
  std::string_view output;          ///< What it had printed so far, as far as the report can hold.
  bool cause = false;               ///< The event happened on its thread or a thread it started.
  std::string_view kept_directory;  ///< The temporary directory it made, kept; empty for none.
};

/// The end of the process during a run, as the formatters report it.
struct CrashReport {
  std::span<const CrashedTest> running;  ///< In the order they started.
  /// The line of the test it happened to: "thread 'NAME' (TID) was killed by signal SIGSEGV
  /// (address 0x0)", "test timed out after 5 seconds" and the like.
  std::string_view event;
  /// What the other running tests' line says after "test still running when "; `event` when
  /// empty. A stop from outside has no test it happened to: every line is of this kind.
  std::string_view others;
  /// The JUnit failure type of the test it happened to; "crash" for every other.
  std::string_view cause_type = "crash";
  std::uint64_t not_run = 0;           ///< Selected tests that never started.
  std::chrono::nanoseconds elapsed{};  ///< Since the run began.

  /// The text of the line that ends a running test's output, in one piece or two (the second
  /// empty): the event itself for the test it happened to, "test still running when " and what
  /// happened for the others.
  [[nodiscard]] std::pair<std::string_view, std::string_view> reason(
      const CrashedTest& test) const noexcept {
    if (test.cause) return {event, {}};
    return {"test still running when ", others.empty() ? event : others};
  }
  /// reason(test) and its line break, then the line naming its kept temporary directory, as a
  /// failed test's output ends with it.
  template <typename Out>
  void put_reason(Out& out, const CrashedTest& test) const {
    const auto [first, second] = reason(test);
    out.append(first);
    out.append(second);
    out.append("\n");
    if (test.kept_directory.empty()) return;
    out.append("the test's temporary directory is kept: ");
    out.append(test.kept_directory);
    out.append("\n");
  }
};

/// Calls `visit` with each character of `bytes` decoded as UTF-8, an invalid sequence given as
/// U+FFFD (as decode_utf8_lossy does).
template <typename Visit>
void for_each_lossy_character(std::string_view bytes, Visit&& visit) {
  for (std::size_t at = 0; at < bytes.size();) {
    const runtime::Utf8Step step = runtime::decode_utf8_step(bytes, at);
    visit(step.valid ? bytes.substr(at, step.length) : std::string_view("\xEF\xBF\xBD"));
    at += step.length;
  }
}

/// `bytes` decoded as UTF-8 with replacement, as decode_utf8_lossy.
template <typename Out>
void put_lossy_utf8(Out& out, std::string_view bytes) {
  std::size_t run = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const runtime::Utf8Step step = runtime::decode_utf8_step(bytes, at);
    if (!step.valid) {
      out.append(bytes.substr(run, at - run));
      out.append("\xEF\xBF\xBD");
      run = at + step.length;
    }
    at += step.length;
  }
  out.append(bytes.substr(run));
}

namespace crash_detail {
/// The "\u{..}" form of a character XML forbids, written into `room`; empty when allowed.
[[nodiscard]] std::string_view xml_forbidden_form(std::string_view character,
                                                  std::span<char, 16> room) noexcept;
}  // namespace crash_detail

/// The body of a JSON string: `bytes` decoded with replacement, then escaped.
template <typename Out>
void put_json_text(Out& out, std::string_view bytes) {
  for_each_lossy_character(bytes, [&](std::string_view character) {
    const std::string_view escape = json_escape_of(static_cast<unsigned char>(character.front()));
    out.append(escape.empty() ? character : escape);
  });
}

/// Calls `visit` with the pieces of xml_safe_text(bytes).
template <typename Visit>
void for_each_xml_safe_piece(std::string_view bytes, Visit&& visit) {
  for_each_lossy_character(bytes, [&](std::string_view character) {
    char room[16];
    const std::string_view form = crash_detail::xml_forbidden_form(character, room);
    visit(form.empty() ? character : form);
  });
}

/// A double-quoted attribute's value, as xml_attribute_value.
template <typename Out>
void put_xml_attribute(Out& out, std::string_view bytes) {
  for_each_xml_safe_piece(bytes, [&](std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const std::string_view escape = xml_attribute_escape_of(piece[i]);
      out.append(escape.empty() ? piece.substr(i, 1) : escape);
    }
  });
}

/// Captured output as CDATA sections, as to_cdata, fed in pieces: the pieces read as one text
/// (each piece is decoded on its own, so one must not end inside a character that the next
/// one completes).
template <typename Out>
class CdataWriter {
 public:
  explicit CdataWriter(Out& out) : out_(out) { out_.append("<![CDATA["); }
  CdataWriter(const CdataWriter&) = delete;
  CdataWriter& operator=(const CdataWriter&) = delete;

  void feed(std::string_view bytes) {
    struct Decoded {
      CdataWriter& cdata;
      void append(std::string_view characters) { cdata.put_decoded(characters); }
    } decoded{*this};
    put_lossy_utf8(decoded, bytes);
  }
  /// As feed: so the writer can take a reason line (CrashReport::put_reason).
  void append(std::string_view bytes) { feed(bytes); }
  /// Text already decoded, whole characters only: its forbidden characters get their visible
  /// form, the markers and line breaks their splits; runs of other bytes are copied as they are.
  void put_decoded(std::string_view text) {
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      const auto byte = static_cast<unsigned char>(text[at]);
      if (byte >= 0x20U && byte != '>' && byte != '?' && byte != 0xEFU) continue;
      std::size_t length = 1;
      if (byte == 0xEFU) length = std::min<std::size_t>(3, text.size() - at);
      const std::string_view character = text.substr(at, length);
      char room[16];
      const std::string_view form = crash_detail::xml_forbidden_form(character, room);
      if (byte == 0xEFU && form.empty()) continue;  // Some other character led by EF.
      put_run(text.substr(run, at - run));
      at += character.size() - 1;
      run = at + 1;
      if (!form.empty()) {
        put_run(form);
      } else if (byte == '\n') {
        put_line_break();
      } else if (byte == '>' && before_last_ == ']' && last_ == ']') {
        put_run("]]><![CDATA[>", ']', '>');
      } else if (byte == '?' && last_ == '<') {
        put_run("]]><![CDATA[?", '<', '?');
      } else {
        put_run(character);
      }
    }
    put_run(text.substr(run));
  }
  /// Closes the last section.
  void finish() {
    if (!open_) out_.append("<![CDATA[");
    out_.append("]]>");
  }

 private:
  void put_line_break() {
    if (open_) out_.append("]]>");
    out_.append("&#xA;");
    open_ = false;
    before_last_ = last_ = 0;
  }
  void put_run(std::string_view run) {
    if (run.empty()) return;
    put_run(run, run.size() >= 2 ? run[run.size() - 2] : last_, run.back());
  }
  /// Writes `run` into the open section; the text now ends in `before_last` and `last`.
  void put_run(std::string_view run, char before_last, char last) {
    if (!open_) out_.append("<![CDATA[");
    open_ = true;
    out_.append(run);
    before_last_ = before_last;
    last_ = last;
  }

  Out& out_;
  bool open_ = true;
  char before_last_ = 0;
  char last_ = 0;
};

/// `bytes` as CDATA sections, as to_cdata.
template <typename Out>
void put_cdata(Out& out, std::string_view bytes) {
  CdataWriter<Out> cdata(out);
  cdata.feed(bytes);
  cdata.finish();
}

/// Seconds with `decimals` digits after the point, as the durations show them ("0.25").
void put_seconds(RawWriter& out, std::chrono::nanoseconds value, int decimals) noexcept;
/// Seconds as the shortest round-trip digits, as shortest_decimal.
void put_shortest_seconds(RawWriter& out, std::chrono::nanoseconds value) noexcept;

}  // namespace vesk::runner
