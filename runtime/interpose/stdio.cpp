// The C stdio output functions' stand-ins. A capturing thread's calls on the routed stdout or
// stderr go into its buffer, and wide text on them is routed (capture/stdio_capture.cpp); every
// other call, and one the buffer cannot take (no memory, a format error), goes to the next
// definition, which answers as the C library does.
// Our definitions replace the inline forms a fortified build would declare for these names, and
// those an optimised build takes from the C library's headers (clang rejects a definition after
// them).
#undef _FORTIFY_SOURCE
#include <features.h>
#undef __USE_EXTERN_INLINES

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string_view>

#include "runtime/interpose/hooks.hpp"
#include "runtime/interpose/next_definition.hpp"

namespace {

// One wide character's answer: the character itself, or WEOF, as the C library answers.
std::wint_t wide_answer(bool written, wchar_t character) noexcept {
  // WEOF here means the routed write was attempted and failed. The callers ask for this answer
  // only once the stream has been handled, so a failure is not tried again through the next
  // definition.
  return written ? static_cast<std::wint_t>(character) : WEOF;
}

}  // namespace

using namespace vesk::runtime::interpose;

// The unchecked narrow calls meet here: vprintf, fprintf and printf all call this definition, so
// the choice between capturing and passing on is made once for the four.
VESK_STANDS_IN_FOR(vfprintf)
extern "C" int vfprintf(std::FILE* file, const char* format, va_list arguments) {
  // The test is whether there is an answer, not whether it is nonzero: a captured empty format
  // yields a count of 0 and still returns here.
  if (const auto count = capture_formatted(file, unchecked, format, arguments)) return *count;
  // The same argument list is used a second time, so capture_formatted must leave it unread when
  // it gives no answer, by working on a va_copy.
  return VESK_NEXT(vfprintf)(file, format, arguments);
}

VESK_STANDS_IN_FOR(vprintf)
extern "C" int vprintf(const char* format, va_list arguments) {
  return vfprintf(stdout, format, arguments);
}

VESK_STANDS_IN_FOR(fprintf)
extern "C" int fprintf(std::FILE* file, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Variable arguments cannot be passed on as they are, hence the va_list. The count is kept so
  // that va_end runs before the return.
  const int count = vfprintf(file, format, arguments);
  va_end(arguments);
  return count;
}

VESK_STANDS_IN_FOR(printf)
extern "C" int printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = vfprintf(stdout, format, arguments);
  va_end(arguments);
  return count;
}

VESK_STANDS_IN_FOR(__vfprintf_chk)
extern "C" int __vfprintf_chk(std::FILE* file, int flag, const char* format, va_list arguments) {
  // The flag is the strictness the fortified caller asked for. It takes the place of unchecked
  // here and goes on unchanged below, so both paths format under the same rule.
  if (const auto count = capture_formatted(file, flag, format, arguments)) return *count;
  return VESK_NEXT(__vfprintf_chk)(file, flag, format, arguments);
}

VESK_STANDS_IN_FOR(__vprintf_chk)
extern "C" int __vprintf_chk(int flag, const char* format, va_list arguments) {
  // Calling the definition above, not the next __vprintf_chk, is what gives this call its chance
  // to be captured.
  return __vfprintf_chk(stdout, flag, format, arguments);
}

VESK_STANDS_IN_FOR(__fprintf_chk)
extern "C" int __fprintf_chk(std::FILE* file, int flag, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = __vfprintf_chk(file, flag, format, arguments);
  va_end(arguments);
  return count;
}

VESK_STANDS_IN_FOR(__printf_chk)
extern "C" int __printf_chk(int flag, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = __vfprintf_chk(stdout, flag, format, arguments);
  va_end(arguments);
  return count;
}

VESK_STANDS_IN_FOR(fputs)
extern "C" int fputs(const char* text, std::FILE* file) {
  if (capture_text(file, text)) return 1;  // What the C library answers on success.
  return VESK_NEXT(fputs)(text, file);
}

VESK_STANDS_IN_FOR(puts)
extern "C" int puts(const char* text) {
  // Measured once, since the length serves both the capture and the return value.
  const std::string_view line = text;
  // Text and newline go in one call, so one answer covers both. On a refusal the next puts writes
  // the whole line and adds its own newline, so nothing of it may have been kept.
  if (capture_text(stdout, line, "\n")) {
    // The count includes the newline: "hi" gives 3. The cap keeps a length beyond INT_MAX from
    // turning into a negative number, which would read as failure.
    return static_cast<int>(std::min<std::size_t>(line.size() + 1, INT_MAX));
  }
  return VESK_NEXT(puts)(text);
}

VESK_STANDS_IN_FOR(fwrite)
extern "C" std::size_t fwrite(const void* bytes, std::size_t size, std::size_t count,
                              std::FILE* file) {
  // The zero test on size must come before the division. The division then keeps size * count from
  // wrapping: with a 64-bit size_t, size 2 and count 2^63 would multiply to 0, but count exceeds
  // SIZE_MAX / 2 and the call is passed on. Empty writes are passed on too.
  if (size != 0 && count != 0 && count <= SIZE_MAX / size &&
      capture_text(file, {static_cast<const char*>(bytes), size * count})) {
    // Items, not bytes: size 4 and count 3 capture 12 bytes and return 3.
    return count;
  }
  return VESK_NEXT(fwrite)(bytes, size, count, file);
}

VESK_STANDS_IN_FOR(fputc)
extern "C" int fputc(int character, std::FILE* file) {
  const char byte = static_cast<char>(character);
  // The cast through unsigned char keeps byte 0xFF at 255; as a signed char it would come back as
  // -1, which is EOF. An argument of 321 is written as byte 65 and returns 65.
  if (capture_text(file, {&byte, 1})) return static_cast<unsigned char>(byte);
  return VESK_NEXT(fputc)(character, file);
}

VESK_STANDS_IN_FOR(putc)
extern "C" int putc(int character, std::FILE* file) {
  const char byte = static_cast<char>(character);
  if (capture_text(file, {&byte, 1})) return static_cast<unsigned char>(byte);
  // The body of fputc is repeated so that a call not captured reaches the next putc, not the next
  // fputc.
  return VESK_NEXT(putc)(character, file);
}

VESK_STANDS_IN_FOR(putchar)
extern "C" int putchar(int character) {
  const char byte = static_cast<char>(character);
  if (capture_text(stdout, {&byte, 1})) return static_cast<unsigned char>(byte);
  return VESK_NEXT(putchar)(character);
}

VESK_STANDS_IN_FOR(vfwprintf)
extern "C" int vfwprintf(std::FILE* file, const wchar_t* format, va_list arguments) {
  // Any answer is final, a negative count included; only the absence of one leads to the next
  // definition. The other unchecked wide formatting calls come through here.
  if (const auto count = route_wide_formatted(file, unchecked, format, arguments)) return *count;
  return VESK_NEXT(vfwprintf)(file, format, arguments);
}

VESK_STANDS_IN_FOR(vwprintf)
extern "C" int vwprintf(const wchar_t* format, va_list arguments) {
  return vfwprintf(stdout, format, arguments);
}

VESK_STANDS_IN_FOR(fwprintf)
extern "C" int fwprintf(std::FILE* file, const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = vfwprintf(file, format, arguments);
  va_end(arguments);
  return count;
}

VESK_STANDS_IN_FOR(wprintf)
extern "C" int wprintf(const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = vfwprintf(stdout, format, arguments);
  va_end(arguments);
  return count;
}

VESK_STANDS_IN_FOR(__vfwprintf_chk)
extern "C" int __vfwprintf_chk(std::FILE* file, int flag, const wchar_t* format,
                               va_list arguments) {
  // The checked wide counterpart, shared by the three functions below, with the caller's flag
  // given to whichever side does the formatting.
  if (const auto count = route_wide_formatted(file, flag, format, arguments)) return *count;
  return VESK_NEXT(__vfwprintf_chk)(file, flag, format, arguments);
}

VESK_STANDS_IN_FOR(__vwprintf_chk)
extern "C" int __vwprintf_chk(int flag, const wchar_t* format, va_list arguments) {
  return __vfwprintf_chk(stdout, flag, format, arguments);
}

VESK_STANDS_IN_FOR(__fwprintf_chk)
extern "C" int __fwprintf_chk(std::FILE* file, int flag, const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = __vfwprintf_chk(file, flag, format, arguments);
  va_end(arguments);
  return count;
}

VESK_STANDS_IN_FOR(__wprintf_chk)
extern "C" int __wprintf_chk(int flag, const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int count = __vfwprintf_chk(stdout, flag, format, arguments);
  va_end(arguments);
  return count;
}

VESK_STANDS_IN_FOR(fputws)
extern "C" int fputws(const wchar_t* text, std::FILE* file) {
  // Two questions in one result: whether the stream was handled here at all, and if so whether the
  // write succeeded. No value goes to the next fputws; a value of false returns -1 without a
  // second attempt.
  if (const auto routed = route_wide_text(file, text))
    return *routed ? 1 : -1;  // 1: as the C library.
  return VESK_NEXT(fputws)(text, file);
}

VESK_STANDS_IN_FOR(fputwc)
extern "C" std::wint_t fputwc(wchar_t character, std::FILE* file) {
  // The explicit length of 1 makes the character the whole text, so L'\0' is passed as a character
  // and not taken as an end.
  if (const auto routed = route_wide_text(file, {&character, 1}))
    return wide_answer(*routed, character);
  return VESK_NEXT(fputwc)(character, file);
}

VESK_STANDS_IN_FOR(putwc)
extern "C" std::wint_t putwc(wchar_t character, std::FILE* file) {
  if (const auto routed = route_wide_text(file, {&character, 1}))
    return wide_answer(*routed, character);
  return VESK_NEXT(putwc)(character, file);
}

VESK_STANDS_IN_FOR(putwchar)
extern "C" std::wint_t putwchar(wchar_t character) {
  // Unlike putchar, this has no fallback of its own: a character that is not routed ends in the
  // next fputwc.
  return fputwc(character, stdout);
}
