// The capturing side of the C stdio stand-ins (interpose/stdio.cpp). A thread with a capture
// buffer writing to the routed stdout or stderr formats straight into its buffer: the routed
// streams keep no buffer, so skipping them keeps the order of its calls across all streams, and
// saves the stream's lock, its cookie call and a copy per call. A thread without a buffer
// writing to the routed stdout formats the same way into the output it holds back while a run
// lets output through (held_output.hpp); its calls on stderr take the routed stream, unheld. The
// routed files are
// byte-oriented, so the C library would refuse wide output on them: wide text on them is routed
// here, capturing or not, as the wide streams' is.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string_view>

#include "runtime/capture/capture.hpp"
#include "runtime/interpose/hooks.hpp"
#include "runtime/interpose/next_definition.hpp"

namespace vesk::runtime {

namespace {

std::atomic<std::FILE*> routed_output{nullptr};
std::atomic<std::FILE*> routed_error{nullptr};
// Set once the program registers a printf conversion: the C library's may then differ from ours,
// and a conversion that prints would write into the room being formatted.
std::atomic<bool> own_conversions{false};

// Where a call on `file` goes when it does not go to the C library: the calling thread's
// capture buffer, or the output it holds back without one (only standard output is held).
struct Destination {
  CaptureBuffer* buffer = nullptr;  // Null: held.

  [[nodiscard]] bool append_filled(CaptureBuffer::Fill fill, void* context) const {
    return buffer != nullptr ? buffer->append_filled(fill, context)
                             : detail::hold_uncaptured_output(fill, context);
  }
};

std::optional<Destination> destination_of(std::FILE* file) noexcept {
  if (file == nullptr) return std::nullopt;
  const bool output = file == routed_output.load(std::memory_order_relaxed);
  if (!output && file != routed_error.load(std::memory_order_relaxed)) return std::nullopt;
  if (CaptureBuffer* const buffer = detail::current_capture_buffer()) return Destination{buffer};
  if (output) return Destination{};
  return std::nullopt;
}

// The routed stream `file` is, if it is one.
std::optional<StandardStream> routed_stream(std::FILE* file) noexcept {
  if (file == nullptr) return std::nullopt;
  if (file == routed_output.load(std::memory_order_relaxed)) return StandardStream::Output;
  if (file == routed_error.load(std::memory_order_relaxed)) return StandardStream::Error;
  return std::nullopt;
}

struct Formatted {
  int flag;  // The checking forms' flag, or interpose::unchecked.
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

// The format comes from the caller of a printf, where it was checked; clang, unlike GCC, warns
// of any format that is not a literal, also with a va_list.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#endif
int library_vsnprintf(char* room, std::size_t size, const char* format, va_list arguments) {
  return std::vsnprintf(room, size, format, arguments);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

std::ptrdiff_t fill_formatted(void* context, char* room, std::size_t size) {
  auto& formatted = *static_cast<Formatted*>(context);
  va_list arguments;
  va_copy(arguments, *formatted.arguments);
  std::ptrdiff_t count = SimpleFormat(room, size).format(formatted.format, arguments);
  va_end(arguments);
  // A call that asks for the C library's checks (a flag above 0: %n only in a format that
  // cannot be written to, positional arguments without gaps) is left to the C library's checking
  // printf on the routed stream, unless the simple format holds nothing to check. Not to its
  // checking vsnprintf: a sanitizer's stands in front of it and skips the checks.
  if (count < 0 && formatted.flag <= 0) {
    va_copy(arguments, *formatted.arguments);
    count = library_vsnprintf(room, size, formatted.format, arguments);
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

}  // namespace

std::optional<int> interpose::capture_formatted(std::FILE* file, int flag, const char* format,
                                                va_list arguments) noexcept {
  if (own_conversions.load(std::memory_order_relaxed)) return std::nullopt;
  const std::optional<Destination> destination = destination_of(file);
  if (!destination) return std::nullopt;
  Formatted formatted{flag, format, nullptr, 0};
  va_list copy;
  va_copy(copy, arguments);
  formatted.arguments = &copy;
  bool appended = false;
  try {
    appended = destination->append_filled(&fill_formatted, &formatted);
  } catch (...) {
    // No memory: the stream's own path reports it.
  }
  va_end(copy);
  if (!appended) return std::nullopt;
  return static_cast<int>(formatted.count);
}

bool interpose::capture_text(std::FILE* file, std::string_view first,
                             std::string_view second) noexcept {
  const std::optional<Destination> destination = destination_of(file);
  if (!destination) return false;
  Pieces pieces{first, second};
  try {
    return destination->append_filled(&fill_pieces, &pieces);
  } catch (...) {
    return false;
  }
}

void interpose::conversions_registered() noexcept {
  own_conversions.store(true, std::memory_order_relaxed);
}

void detail::set_routed_files(std::FILE* output, std::FILE* error) noexcept {
  routed_output.store(output, std::memory_order_relaxed);
  routed_error.store(error, std::memory_order_relaxed);
}

// Formats with the C library into memory of its own, then routes the text; the count is the C
// library's, or -1.
std::optional<int> interpose::route_wide_formatted(std::FILE* file, int flag, const wchar_t* format,
                                                   va_list arguments) {
  const auto stream = routed_stream(file);
  if (!stream) return std::nullopt;
  wchar_t* text = nullptr;
  std::size_t length = 0;
  std::FILE* const memory = open_wmemstream(&text, &length);
  if (memory == nullptr) return -1;
  va_list copy;
  va_copy(copy, arguments);
  const int count = flag == unchecked ? VESK_NEXT(vfwprintf)(memory, format, copy)
                                      : VESK_NEXT(__vfwprintf_chk)(memory, flag, format, copy);
  va_end(copy);
  const bool closed = std::fclose(memory) == 0;
  const bool routed =
      count >= 0 && closed && runtime::detail::route_wide_standard(*stream, {text, length});
  std::free(text);
  return routed ? count : -1;
}

std::optional<bool> interpose::route_wide_text(std::FILE* file, std::wstring_view text) noexcept {
  const auto stream = routed_stream(file);
  if (!stream) return std::nullopt;
  return runtime::detail::route_wide_standard(*stream, text);
}

}  // namespace vesk::runtime
