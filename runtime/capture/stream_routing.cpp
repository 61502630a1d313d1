// The routed standard streams: the six C++ standard streams get stream buffers that keep no put
// area, and C stdio's stdout and stderr become unbuffered streams of our own, so every piece is
// routed by the thread that writes it, at the moment it is written.
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <utility>

#include "runtime/capture/capture.hpp"

namespace vesk::runtime {

namespace {

class RoutingStreambuf final : public std::streambuf {
 public:
  explicit RoutingStreambuf(StandardStream stream) : stream_(stream) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char byte = traits_type::to_char_type(ch);
    return detail::route_standard(stream_, {&byte, 1}) ? ch : traits_type::eof();
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    if (count <= 0) return 0;
    return detail::route_standard(stream_, {bytes, static_cast<std::size_t>(count)}) ? count : 0;
  }

  int sync() override { return 0; }

 private:
  StandardStream stream_;
};

constexpr char32_t replacement_character = U'\uFFFD';

// Appends the UTF-8 form of `code_point`, or of U+FFFD when it is no Unicode scalar value.
std::size_t encode_utf8(char32_t code_point, char* out) noexcept {
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    code_point = replacement_character;
  }
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

}  // namespace

// The whole piece is encoded first and routed as one, like a narrow insertion.
bool detail::route_wide_standard(StandardStream stream, std::wstring_view text) noexcept {
  constexpr std::size_t inline_characters = 256;
  char inline_bytes[inline_characters * 4];
  std::string large;
  char* out = inline_bytes;
  if (text.size() > inline_characters) {
    try {
      large.resize(text.size() * 4);
    } catch (...) {
      return false;
    }
    out = large.data();
  }
  std::size_t used = 0;
  for (const wchar_t character : text) {
    used += encode_utf8(static_cast<char32_t>(character), out + used);
  }
  return route_standard(stream, {out, used});
}

namespace {

class WideRoutingStreambuf final : public std::wstreambuf {
 public:
  explicit WideRoutingStreambuf(StandardStream stream) : stream_(stream) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const wchar_t wide = traits_type::to_char_type(ch);
    return xsputn(&wide, 1) == 1 ? ch : traits_type::eof();
  }

  std::streamsize xsputn(const wchar_t* text, std::streamsize count) override {
    if (count <= 0) return 0;
    return detail::route_wide_standard(stream_, {text, static_cast<std::size_t>(count)}) ? count
                                                                                         : 0;
  }

  int sync() override { return 0; }

 private:
  StandardStream stream_;
};

ssize_t write_routed(void* cookie, const char* bytes, std::size_t size) {
  const auto stream = static_cast<StandardStream>(reinterpret_cast<std::uintptr_t>(cookie));
  return detail::route_standard(stream, {bytes, size}) ? static_cast<ssize_t>(size) : -1;
}

// Unbuffered, so each call's bytes reach write_routed on the calling thread, in one piece.
std::FILE* open_routed_file(StandardStream stream) {
  const cookie_io_functions_t functions{nullptr, &write_routed, nullptr, nullptr};
  std::FILE* file =
      fopencookie(reinterpret_cast<void*>(static_cast<std::uintptr_t>(stream)), "w", functions);
  if (file != nullptr) {
    std::setvbuf(file, nullptr, _IONBF, 0);
    // Byte-oriented from the start: the capturing thread's calls bypass the stream, so the first
    // of them no longer sets it.
    std::fwide(file, -1);
  }
  return file;
}

template <class Char>
struct StreamState {
  std::ios_base::fmtflags flags;
  std::streamsize precision;
  Char fill;

  static StreamState of(std::basic_ios<Char>& stream) {
    return {stream.flags(), stream.precision(), stream.fill()};
  }

  // Writes only what differs, so a clean stream is only read.
  void restore(std::basic_ios<Char>& stream) const {
    if (stream.rdstate() != std::ios_base::goodbit) stream.clear();
    if (stream.exceptions() != std::ios_base::goodbit) stream.exceptions(std::ios_base::goodbit);
    if (stream.flags() != flags) stream.flags(flags);
    if (stream.width() != 0) stream.width(0);
    if (stream.precision() != precision) stream.precision(precision);
    if (!std::char_traits<Char>::eq(stream.fill(), fill)) stream.fill(fill);
  }
};

struct NarrowSet {
  std::ostream* stream;
  std::streambuf* original = nullptr;
  StreamState<char> state{};
};

struct WideSet {
  std::wostream* stream;
  std::wstreambuf* original = nullptr;
  StreamState<wchar_t> state{};
};

// Everything routing swaps in and out, created once and never destroyed: threads abandoned at
// the end of a run may still write through it.
struct Routing {
  RoutingStreambuf output{StandardStream::Output};
  RoutingStreambuf error{StandardStream::Error};
  WideRoutingStreambuf wide_output{StandardStream::Output};
  WideRoutingStreambuf wide_error{StandardStream::Error};
  std::FILE* routed_stdout = open_routed_file(StandardStream::Output);
  std::FILE* routed_stderr = open_routed_file(StandardStream::Error);

  NarrowSet narrow[3] = {{&std::cout}, {&std::cerr}, {&std::clog}};
  WideSet wide[3] = {{&std::wcout}, {&std::wcerr}, {&std::wclog}};
  std::FILE* original_stdout = nullptr;
  std::FILE* original_stderr = nullptr;

  std::mutex mutex;
  int users = 0;  // Installs not yet undone; the permanent install never undoes its own.

  // The states every test starts with are those the streams had when routing was first asked for.
  Routing() {
    detail::set_routed_files(routed_stdout, routed_stderr);
    for (NarrowSet& set : narrow) set.state = StreamState<char>::of(*set.stream);
    for (WideSet& set : wide) set.state = StreamState<wchar_t>::of(*set.stream);
  }
  Routing(const Routing&) = delete;
  Routing& operator=(const Routing&) = delete;

  void route() {
    // What the originals hold goes out first, so it stays ahead of routed output.
    for (NarrowSet& set : narrow) set.stream->flush();
    for (WideSet& set : wide) set.stream->flush();
    std::fflush(stdout);
    std::fflush(stderr);
    narrow[0].original = std::cout.rdbuf(&output);
    narrow[1].original = std::cerr.rdbuf(&error);
    narrow[2].original = std::clog.rdbuf(&error);
    wide[0].original = std::wcout.rdbuf(&wide_output);
    wide[1].original = std::wcerr.rdbuf(&wide_error);
    wide[2].original = std::wclog.rdbuf(&wide_error);
    if (routed_stdout != nullptr && routed_stderr != nullptr) {
      original_stdout = std::exchange(stdout, routed_stdout);
      original_stderr = std::exchange(stderr, routed_stderr);
    }
  }

  void unroute() {
    for (NarrowSet& set : narrow) set.stream->rdbuf(set.original);
    for (WideSet& set : wide) set.stream->rdbuf(set.original);
    if (original_stdout != nullptr) {
      stdout = std::exchange(original_stdout, nullptr);
      stderr = std::exchange(original_stderr, nullptr);
    }
  }

  void acquire() {
    const std::lock_guard lock(mutex);
    if (users++ == 0) route();
  }

  void release() {
    const std::lock_guard lock(mutex);
    if (--users == 0) unroute();
  }

  void reset_states() {
    for (NarrowSet& set : narrow) set.state.restore(*set.stream);
    for (WideSet& set : wide) set.state.restore(*set.stream);
    for (std::FILE* file : {stdout, stderr}) {
      if (ferror_unlocked(file) != 0 || feof_unlocked(file) != 0) clearerr(file);
    }
  }
};

Routing& routing() {
  static auto* const instance = new Routing;
  return *instance;
}

}  // namespace

void install_capture_streams() {
  static std::once_flag once;
  std::call_once(once, [] { routing().acquire(); });
}

StandardStreamRouting::StandardStreamRouting() {
  routing().acquire();
}

StandardStreamRouting::~StandardStreamRouting() {
  routing().release();
}

void reset_standard_stream_states() {
  routing().reset_states();
}

}  // namespace vesk::runtime
