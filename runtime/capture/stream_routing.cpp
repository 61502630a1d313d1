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
#include "runtime/capture/held_output.hpp"
#include "runtime/capture/stdio_sync.hpp"
#include "runtime/interpose/hooks.hpp"

namespace vesk::runtime {

namespace {

constexpr std::size_t index_of(StandardStream stream) noexcept {
  return stream == StandardStream::Output ? 0 : 1;
}

// Per stream, once a test replaced or closed it: the C library's own stream, which writes to the
// routed stream go to from then on, as the C++ streams' do in a program that never routed.
std::atomic<std::FILE*> released_to[2] = {nullptr, nullptr};

// Routes `bytes` written to `stream` through a routed stream or buffer: to the writing thread's
// capture, or where the test put the stream it replaced. There the routed stdio stream, which a
// test may still hold, passes them on at once (`flush`): it keeps no buffer, so a flush of it
// must leave nothing behind.
bool route_output(StandardStream stream, std::string_view bytes, bool flush = false) noexcept {
  if (std::FILE* const file = released_to[index_of(stream)].load(std::memory_order_acquire)) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      return false;
    }
    return !flush || std::fflush(file) == 0;
  }
  return detail::route_standard(stream, bytes);
}

// What a routed C++ stream's flush does (std::flush, std::endl, unitbuf): what the thread holds
// back goes out, and the stream the test put in place of a replaced one is flushed, as a C++
// stream tied to C stdio flushes it.
int flush_output(StandardStream stream) noexcept {
  flush_thread_output();
  std::FILE* const file = released_to[index_of(stream)].load(std::memory_order_acquire);
  return file == nullptr || std::fflush(file) == 0 ? 0 : -1;
}

class RoutingStreambuf final : public std::streambuf {
 public:
  explicit RoutingStreambuf(StandardStream stream) : stream_(stream) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char byte = traits_type::to_char_type(ch);
    return route_output(stream_, {&byte, 1}) ? ch : traits_type::eof();
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    if (count <= 0) return 0;
    return route_output(stream_, {bytes, static_cast<std::size_t>(count)}) ? count : 0;
  }

  int sync() override { return flush_output(stream_); }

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
  return route_output(stream, {out, used});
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

  int sync() override { return flush_output(stream_); }

 private:
  StandardStream stream_;
};

ssize_t write_routed(void* cookie, const char* bytes, std::size_t size) {
  const auto stream = static_cast<StandardStream>(reinterpret_cast<std::uintptr_t>(cookie));
  return route_output(stream, {bytes, size}, true) ? static_cast<ssize_t>(size) : -1;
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

// The process's stdout (0) or stderr (1), the variable C stdio reads.
std::FILE*& standard_file(std::size_t index) noexcept {
  return index == 0 ? stdout : stderr;
}

// Everything routing swaps in and out, created once and never destroyed: threads abandoned at
// the end of a run may still write through it.
struct Routing {
  RoutingStreambuf output{StandardStream::Output};
  RoutingStreambuf error{StandardStream::Error};
  WideRoutingStreambuf wide_output{StandardStream::Output};
  WideRoutingStreambuf wide_error{StandardStream::Error};
  std::FILE* const routed_files[2] = {open_routed_file(StandardStream::Output),
                                      open_routed_file(StandardStream::Error)};

  NarrowSet narrow[3] = {{&std::cout}, {&std::cerr}, {&std::clog}};
  WideSet wide[3] = {{&std::wcout}, {&std::wcerr}, {&std::wclog}};
  // The C library's own stdout and stderr, which each routed one stands for.
  std::FILE* library_files[2] = {stdout, stderr};
  bool swapped[2] = {false, false};
  bool released[2] = {false, false};  // A test replaced or closed it: never routed again.

  std::mutex mutex;
  int users = 0;  // Installs not yet undone; the permanent install never undoes its own.

  // The states every test starts with are those the streams had when routing was first asked for.
  Routing() {
    detail::set_routed_files(routed_files[0], routed_files[1]);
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
    for (std::size_t index = 0; index < 2; ++index) {
      if (routed_files[index] == nullptr || released[index]) continue;
      library_files[index] = std::exchange(standard_file(index), routed_files[index]);
      swapped[index] = true;
    }
    detail::untie_from_stdio();
  }

  void unroute() {
    detail::retie_to_stdio();
    for (NarrowSet& set : narrow) set.stream->rdbuf(set.original);
    for (WideSet& set : wide) set.stream->rdbuf(set.original);
    for (std::size_t index = 0; index < 2; ++index) {
      if (std::exchange(swapped[index], false)) standard_file(index) = library_files[index];
    }
  }

  // The C library's stream behind routed stream `index`, handed back to the process for good.
  std::FILE* release_file(std::size_t index) {
    // What threads hold back was written to the stream being replaced.
    flush_held_output();
    const std::lock_guard lock(mutex);
    if (!std::exchange(released[index], true)) {
      released_to[index].store(library_files[index], std::memory_order_release);
      detail::set_routed_files(released[0] ? nullptr : routed_files[0],
                               released[1] ? nullptr : routed_files[1]);
    }
    if (std::exchange(swapped[index], false)) standard_file(index) = library_files[index];
    return library_files[index];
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

// Set once the routing exists, so the stand-ins of every fclose and setvbuf never create it.
std::atomic<Routing*> existing{nullptr};

Routing& routing() {
  static auto* const instance = [] {
    auto* const created = new Routing;
    existing.store(created, std::memory_order_release);
    return created;
  }();
  return *instance;
}

// Which routed stream `file` is: 0 or 1, or 2 for none.
std::size_t routed_index(const Routing* routing, const std::FILE* file) noexcept {
  if (routing == nullptr || file == nullptr) return 2;
  if (file == routing->routed_files[0]) return 0;
  return file == routing->routed_files[1] ? 1 : 2;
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

std::FILE* interpose::release_standard_stream(std::FILE* file) noexcept {
  Routing* const routing = existing.load(std::memory_order_acquire);
  const std::size_t index = routed_index(routing, file);
  return index == 2 ? nullptr : routing->release_file(index);
}

bool interpose::is_routed_stream(std::FILE* file) noexcept {
  return routed_index(existing.load(std::memory_order_acquire), file) != 2;
}

}  // namespace vesk::runtime
