// The C stdio output functions, defined here in the executable ahead of the C library's (as
// pthread_create is in pthread_create.cpp). A thread with a capture buffer writing to the routed
// stdout or stderr formats straight into its buffer: the routed streams keep no buffer, so
// skipping them keeps the order of its calls across all streams, and saves the stream's lock, its
// cookie call and a copy per call. Every other call, and a capturing call the buffer cannot take
// (no memory, a format error), goes to the next definition in the search order, which answers as
// the C library does.
// Our definitions replace the inline forms a fortified build would declare for these names.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string_view>

#include "runtime/capture/capture.hpp"
#include "runtime/interpose/next_definition.hpp"

namespace vesk::runtime::detail {

namespace {

std::atomic<std::FILE*> routed_output{nullptr};
std::atomic<std::FILE*> routed_error{nullptr};

// The buffer a call on `file` goes to, or null when the C library handles it.
CaptureBuffer* capture_for(std::FILE* file) noexcept {
  if (file == nullptr) return nullptr;
  if (file != routed_output.load(std::memory_order_relaxed) &&
      file != routed_error.load(std::memory_order_relaxed)) {
    return nullptr;
  }
  return current_capture_buffer();
}

// Each next definition, looked up on its first use.
#define VESK_NEXT(name, type)                              \
  [] {                                                     \
    static const auto next = next_definition<type>(#name); \
    return next;                                           \
  }()

using VfprintfFunction = int (*)(std::FILE*, const char*, va_list);
using VfprintfChkFunction = int (*)(std::FILE*, int, const char*, va_list);
using FwriteFunction = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);
using PutsFunction = int (*)(const char*);
using FputsFunction = int (*)(const char*, std::FILE*);
using FputcFunction = int (*)(int, std::FILE*);
using PutcharFunction = int (*)(int);

struct Formatted {
  const char* format;
  va_list* arguments;
  std::ptrdiff_t count;
};

// The formats tests print most (text, %s, %d, %%) formatted without the C library's setup per
// call; any other conversion, or a null string, is left to vsnprintf: -1 then.
class SimpleFormat {
 public:
  SimpleFormat(char* room, std::size_t size) : room_(room), size_(size) {}

  std::ptrdiff_t format(const char* format, va_list arguments) {
    for (const char* at = format; *at != '\0'; ++at) {
      const char* const text = at;
      while (*at != '\0' && *at != '%') ++at;
      put({text, static_cast<std::size_t>(at - text)});
      if (*at == '\0') break;
      ++at;
      if (*at == '%') {
        put("%");
      } else if (*at == 's') {
        const char* const string = va_arg(arguments, const char*);
        if (string == nullptr) return -1;
        put(string);
      } else if (*at == 'd') {
        put_decimal(va_arg(arguments, int));
      } else {
        return -1;
      }
    }
    return count_ > INT_MAX ? -1 : static_cast<std::ptrdiff_t>(count_);
  }

 private:
  void put(std::string_view bytes) {
    if (count_ + bytes.size() < size_) std::memcpy(room_ + count_, bytes.data(), bytes.size());
    count_ += bytes.size();
  }

  void put_decimal(int value) {
    char digits[12];
    char* const end = digits + sizeof digits;
    char* first = end;
    // Negated as unsigned, so the most negative int has its digits too.
    unsigned magnitude =
        value < 0 ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
      *--first = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--first = '-';
    put({first, static_cast<std::size_t>(end - first)});
  }

  char* room_;
  std::size_t size_;
  std::size_t count_ = 0;
};

std::ptrdiff_t fill_formatted(void* context, char* room, std::size_t size) {
  auto& formatted = *static_cast<Formatted*>(context);
  va_list arguments;
  va_copy(arguments, *formatted.arguments);
  std::ptrdiff_t count = SimpleFormat(room, size).format(formatted.format, arguments);
  va_end(arguments);
  if (count < 0) {
    va_copy(arguments, *formatted.arguments);
    count = std::vsnprintf(room, size, formatted.format, arguments);
    va_end(arguments);
  }
  formatted.count = count;
  return count;
}

// Two pieces, so puts appends its text and line end as one.
struct Pieces {
  std::string_view first;
  std::string_view second;
};

std::ptrdiff_t fill_pieces(void* context, char* room, std::size_t size) {
  const auto& pieces = *static_cast<const Pieces*>(context);
  const std::size_t count = pieces.first.size() + pieces.second.size();
  if (count < size) {
    // An empty piece may have no data pointer at all.
    if (!pieces.first.empty()) std::memcpy(room, pieces.first.data(), pieces.first.size());
    if (!pieces.second.empty()) {
      std::memcpy(room + pieces.first.size(), pieces.second.data(), pieces.second.size());
    }
  }
  return static_cast<std::ptrdiff_t>(count);
}

// True when the capturing thread's buffer took the call's bytes, `count` of them.
bool capture_formatted(std::FILE* file, const char* format, va_list arguments,
                       int& count) noexcept {
  CaptureBuffer* const buffer = capture_for(file);
  if (buffer == nullptr) return false;
  Formatted formatted{format, nullptr, 0};
  va_list copy;
  va_copy(copy, arguments);
  formatted.arguments = &copy;
  bool appended = false;
  try {
    appended = buffer->append_filled(&fill_formatted, &formatted);
  } catch (...) {
    // No memory: the stream's own path reports it.
  }
  va_end(copy);
  count = static_cast<int>(formatted.count);
  return appended;
}

bool capture_pieces(std::FILE* file, std::string_view first, std::string_view second) noexcept {
  CaptureBuffer* const buffer = capture_for(file);
  if (buffer == nullptr) return false;
  Pieces pieces{first, second};
  try {
    return buffer->append_filled(&fill_pieces, &pieces);
  } catch (...) {
    return false;
  }
}

// The routed stream `file` is, if it is one. The routed files are byte-oriented, so the C library
// would refuse wide output on them: it is routed here, capturing or not, as the wide streams' is.
std::optional<StandardStream> routed_stream(std::FILE* file) noexcept {
  if (file == nullptr) return std::nullopt;
  if (file == routed_output.load(std::memory_order_relaxed)) return StandardStream::Output;
  if (file == routed_error.load(std::memory_order_relaxed)) return StandardStream::Error;
  return std::nullopt;
}

using VfwprintfFunction = int (*)(std::FILE*, const wchar_t*, va_list);
using VfwprintfChkFunction = int (*)(std::FILE*, int, const wchar_t*, va_list);
using FputwsFunction = int (*)(const wchar_t*, std::FILE*);
using FputwcFunction = std::wint_t (*)(wchar_t, std::FILE*);
using PutwcharFunction = std::wint_t (*)(wchar_t);

// Formats with the C library into memory of its own, then routes the text; the count is the C
// library's, or -1.
int route_wide_formatted(StandardStream stream, const wchar_t* format, va_list arguments) {
  wchar_t* text = nullptr;
  std::size_t length = 0;
  std::FILE* const memory = open_wmemstream(&text, &length);
  if (memory == nullptr) return -1;
  va_list copy;
  va_copy(copy, arguments);
  const int count = VESK_NEXT(vfwprintf, VfwprintfFunction)(memory, format, copy);
  va_end(copy);
  const bool closed = std::fclose(memory) == 0;
  const bool routed = count >= 0 && closed && route_wide_standard(stream, {text, length});
  std::free(text);
  return routed ? count : -1;
}

// One wide character, routed: the character itself, or WEOF, as the C library answers.
std::wint_t route_wide_character(StandardStream stream, wchar_t character) noexcept {
  return route_wide_standard(stream, {&character, 1}) ? static_cast<std::wint_t>(character) : WEOF;
}

int next_vfprintf(std::FILE* file, const char* format, va_list arguments) {
  return VESK_NEXT(vfprintf, VfprintfFunction)(file, format, arguments);
}

int next_vfprintf_chk(std::FILE* file, int flag, const char* format, va_list arguments) {
  return VESK_NEXT(__vfprintf_chk, VfprintfChkFunction)(file, flag, format, arguments);
}

}  // namespace

void set_routed_files(std::FILE* output, std::FILE* error) noexcept {
  routed_output.store(output, std::memory_order_relaxed);
  routed_error.store(error, std::memory_order_relaxed);
}

}  // namespace vesk::runtime::detail

using namespace vesk::runtime::detail;

extern "C" {

int __vfprintf_chk(std::FILE* file, int flag, const char* format, va_list arguments);
int __vfwprintf_chk(std::FILE* file, int flag, const wchar_t* format, va_list arguments);
int __vwprintf_chk(int flag, const wchar_t* format, va_list arguments);
int __fwprintf_chk(std::FILE* file, int flag, const wchar_t* format, ...);
int __wprintf_chk(int flag, const wchar_t* format, ...);
int __vprintf_chk(int flag, const char* format, va_list arguments);
int __fprintf_chk(std::FILE* file, int flag, const char* format, ...);
int __printf_chk(int flag, const char* format, ...);

int vfprintf(std::FILE* file, const char* format, va_list arguments) {
  int count = 0;
  if (capture_formatted(file, format, arguments, count)) return count;
  return next_vfprintf(file, format, arguments);
}

int vprintf(const char* format, va_list arguments) {
  return vfprintf(stdout, format, arguments);
}

int fprintf(std::FILE* file, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = vfprintf(file, format, arguments);
  va_end(arguments);
  return count;
}

int printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = vfprintf(stdout, format, arguments);
  va_end(arguments);
  return count;
}

int __vfprintf_chk(std::FILE* file, int flag, const char* format, va_list arguments) {
  int count = 0;
  if (capture_formatted(file, format, arguments, count)) return count;
  return next_vfprintf_chk(file, flag, format, arguments);
}

int __vprintf_chk(int flag, const char* format, va_list arguments) {
  return __vfprintf_chk(stdout, flag, format, arguments);
}

int __fprintf_chk(std::FILE* file, int flag, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = __vfprintf_chk(file, flag, format, arguments);
  va_end(arguments);
  return count;
}

int __printf_chk(int flag, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = __vfprintf_chk(stdout, flag, format, arguments);
  va_end(arguments);
  return count;
}

int fputs(const char* text, std::FILE* file) {
  if (capture_pieces(file, text, {})) return 1;  // What the C library answers on success.
  return VESK_NEXT(fputs, FputsFunction)(text, file);
}

int puts(const char* text) {
  const std::string_view line = text;
  if (capture_pieces(stdout, line, "\n")) {
    return static_cast<int>(std::min<std::size_t>(line.size() + 1, INT_MAX));
  }
  return VESK_NEXT(puts, PutsFunction)(text);
}

std::size_t fwrite(const void* bytes, std::size_t size, std::size_t count, std::FILE* file) {
  if (size != 0 && count != 0 && count <= SIZE_MAX / size &&
      capture_pieces(file, {static_cast<const char*>(bytes), size * count}, {})) {
    return count;
  }
  return VESK_NEXT(fwrite, FwriteFunction)(bytes, size, count, file);
}

int fputc(int character, std::FILE* file) {
  const char byte = static_cast<char>(character);
  if (capture_pieces(file, {&byte, 1}, {})) return static_cast<unsigned char>(byte);
  return VESK_NEXT(fputc, FputcFunction)(character, file);
}

int putc(int character, std::FILE* file) {
  const char byte = static_cast<char>(character);
  if (capture_pieces(file, {&byte, 1}, {})) return static_cast<unsigned char>(byte);
  return VESK_NEXT(putc, FputcFunction)(character, file);
}

int putchar(int character) {
  const char byte = static_cast<char>(character);
  if (capture_pieces(stdout, {&byte, 1}, {})) return static_cast<unsigned char>(byte);
  return VESK_NEXT(putchar, PutcharFunction)(character);
}

int vfwprintf(std::FILE* file, const wchar_t* format, va_list arguments) {
  if (const auto stream = routed_stream(file))
    return route_wide_formatted(*stream, format, arguments);
  return VESK_NEXT(vfwprintf, VfwprintfFunction)(file, format, arguments);
}

int vwprintf(const wchar_t* format, va_list arguments) {
  return vfwprintf(stdout, format, arguments);
}

int fwprintf(std::FILE* file, const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = vfwprintf(file, format, arguments);
  va_end(arguments);
  return count;
}

int wprintf(const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = vfwprintf(stdout, format, arguments);
  va_end(arguments);
  return count;
}

int __vfwprintf_chk(std::FILE* file, int flag, const wchar_t* format, va_list arguments) {
  if (const auto stream = routed_stream(file))
    return route_wide_formatted(*stream, format, arguments);
  return VESK_NEXT(__vfwprintf_chk, VfwprintfChkFunction)(file, flag, format, arguments);
}

int __vwprintf_chk(int flag, const wchar_t* format, va_list arguments) {
  return __vfwprintf_chk(stdout, flag, format, arguments);
}

int __fwprintf_chk(std::FILE* file, int flag, const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = __vfwprintf_chk(file, flag, format, arguments);
  va_end(arguments);
  return count;
}

int __wprintf_chk(int flag, const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = __vfwprintf_chk(stdout, flag, format, arguments);
  va_end(arguments);
  return count;
}

int fputws(const wchar_t* text, std::FILE* file) {
  if (const auto stream = routed_stream(file)) {
    return route_wide_standard(*stream, text) ? 1 : -1;  // 1: what the C library answers.
  }
  return VESK_NEXT(fputws, FputwsFunction)(text, file);
}

std::wint_t fputwc(wchar_t character, std::FILE* file) {
  if (const auto stream = routed_stream(file)) return route_wide_character(*stream, character);
  return VESK_NEXT(fputwc, FputwcFunction)(character, file);
}

std::wint_t putwc(wchar_t character, std::FILE* file) {
  if (const auto stream = routed_stream(file)) return route_wide_character(*stream, character);
  return VESK_NEXT(putwc, FputwcFunction)(character, file);
}

std::wint_t putwchar(wchar_t character) {
  return fputwc(character, stdout);
}

}  // extern "C"
