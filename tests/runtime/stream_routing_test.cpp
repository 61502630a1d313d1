// Routing of the standard streams for the length of a run: what it swaps in, that it puts the
// originals back, and the clean stream states each test starts with. A run routes the streams
// for the rest of its process, so the swap and its end are seen in a fixture process where
// nothing routes them.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <vesk/test.hpp>

#include "runtime/capture/capture.hpp"
#include "tests/support/process.hpp"

namespace stream_routing {
namespace {

using namespace vesk;
using vesk::runtime::CaptureBuffer;
using vesk::runtime::CaptureHandle;
using vesk::runtime::StandardStreamRouting;

VESK_TEST(swaps_every_stream_while_alive_and_puts_the_originals_back) {
  const test_support::ProcessResult ran =
      test_support::run_process(VESK_BINARY_DIR "/fixtures/runtime_stream_routing");
  expect_eq(ran.err, "");
  expect_eq(ran.out, "");
  expect_eq(ran.exit_status.value_or(-1), 0, ran.describe_end());
}

// Captures into a fresh buffer for as long as it lives, then gives the thread its buffer back.
class CapturedInto {
 public:
  explicit CapturedInto(CaptureHandle buffer)
      : previous_(vesk::runtime::set_thread_capture(std::move(buffer))) {}
  ~CapturedInto() { vesk::runtime::set_thread_capture(previous_); }
  CapturedInto(const CapturedInto&) = delete;
  CapturedInto& operator=(const CapturedInto&) = delete;

 private:
  CaptureHandle previous_;
};

// In a process of its own: the streams' states belong to the process.
VESK_TEST(reset_gives_every_stream_the_state_it_started_with, vesk::isolated()) {
  const StandardStreamRouting routing;
  std::ostringstream before;
  before.copyfmt(std::cout);
  std::cout << std::hex << std::showbase << std::left;
  std::cout.precision(2);
  std::cout.fill('*');
  std::cout.width(9);
  std::cout.setstate(std::ios_base::badbit | std::ios_base::failbit);
  std::cerr.exceptions(std::ios_base::badbit);
  std::wcout << std::scientific;
  std::wcout.fill(L'#');
  std::wcout.setstate(std::ios_base::eofbit);
  static_cast<void>(std::fgetc(stdout));  // Reading a stream that only writes sets its error flag.
  check_ne(std::ferror(stdout), 0);

  vesk::runtime::reset_standard_stream_states();

  VESK_EXPECT(std::cout.good());
  VESK_EXPECT(std::cout.flags() == before.flags());
  expect_eq(std::cout.precision(), 6);
  expect_eq(std::cout.width(), 0);
  expect_eq(std::cout.fill(), ' ');
  VESK_EXPECT(std::cerr.exceptions() == std::ios_base::goodbit);
  VESK_EXPECT(std::cerr.flags() ==
              (std::ios_base::skipws | std::ios_base::dec | std::ios_base::unitbuf));
  VESK_EXPECT(std::wcout.good());
  VESK_EXPECT(std::wcout.flags() == (std::ios_base::skipws | std::ios_base::dec));
  expect_eq(std::wcout.fill(), L' ');
  expect_eq(std::ferror(stdout), 0);
}

// A capturing thread's C stdio calls are formatted straight into its buffer; each gives the bytes
// and the result the C library gives, whichever way it is formatted, and a piece larger than the
// room left in a chunk arrives whole.
VESK_TEST(captured_stdio_calls_give_the_bytes_and_results_of_the_c_library) {
  const StandardStreamRouting routing;
  const std::string large(100'000, 'x');
  const char* const no_string = nullptr;
  struct Case {
    std::string expected;
    int expected_result;
    int (*call)(const void* context);
    const void* context;
  };
  const Case cases[] = {
      {"text only\n", 10, [](const void*) { return std::printf("text only\n"); }, nullptr},
      {"-2147483648|2147483647|0|100%", 29,
       [](const void*) { return std::printf("%d|%d|%d|100%%", INT_MIN, INT_MAX, 0); }, nullptr},
      {"[   42][ab ][3.14][ff][z]", 25,
       [](const void*) {
         return std::printf("[%5d][%-3s][%.2f][%x][%c]", 42, "ab", 3.14159, 255, 'z');
       },
       nullptr},
      {"(null)", 6,
       [](const void* context) {
         return std::printf("%s", *static_cast<const char* const*>(context));
       },
       &no_string},
      {large + "!", static_cast<int>(large.size()) + 1,
       [](const void* context) {
         return std::fprintf(stdout, "%s!", static_cast<const std::string*>(context)->c_str());
       },
       &large},
      {"to stderr 7", 11, [](const void*) { return std::fprintf(stderr, "to stderr %d", 7); },
       nullptr},
      {"puts\n", 5, [](const void*) { return std::puts("puts"); }, nullptr},
      {"fputs", 1, [](const void*) { return std::fputs("fputs", stdout); }, nullptr},
      {"fwrite", 3,
       [](const void*) { return static_cast<int>(std::fwrite("fwrite", 2, 3, stdout)); }, nullptr},
      {"", 0, [](const void*) { return static_cast<int>(std::fwrite("", 0, 3, stdout)); }, nullptr},
      {"\xff", 255, [](const void*) { return std::putchar(-1 & 0xff); }, nullptr},
      {"c", 'c', [](const void*) { return std::fputc('c', stderr); }, nullptr},
      {"p", 'p', [](const void*) { return std::putc('p', stdout); }, nullptr},
  };
  for (const Case& test : cases) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    buffer->append(std::string(65'000, '.'));  // Less room left than the large piece needs.
    int result = 0;
    {
      const CapturedInto into(buffer);
      result = test.call(test.context);
    }
    const auto note = context(test.expected.substr(0, 40));
    const std::string contents = buffer->contents();
    const std::string before(65'000, '.');
    VESK_EXPECT(contents.starts_with(before));
    expect_eq(contents.substr(std::min(contents.size(), before.size())), test.expected);
    expect_eq(result, test.expected_result);
  }
}

// Wide C stdio calls on the routed stdout and stderr reach the capture as UTF-8, whatever the
// locale, with the results the C library gives on a wide stream; text that is no Unicode scalar
// value becomes U+FFFD, as on the wide streams.
VESK_TEST(captured_wide_stdio_calls_arrive_as_utf8) {
  const StandardStreamRouting routing;
  static const std::wstring large(100'000, L'w');
  struct Case {
    std::string expected;
    long expected_result;
    long (*call)();
  };
  const Case cases[] = {
      {"wide 7 \u00e9\u20ac\n", 10,
       [] { return static_cast<long>(std::wprintf(L"wide %d %ls\n", 7, L"\u00e9\u20ac")); }},
      {"narrow", 6, [] { return static_cast<long>(std::fwprintf(stderr, L"%s", "narrow")); }},
      {std::string(100'000, 'w') + "!", 100'001,
       [] { return static_cast<long>(std::wprintf(L"%ls!", large.c_str())); }},
      {"fputws \u00e9", 1, [] { return static_cast<long>(std::fputws(L"fputws \u00e9", stdout)); }},
      {"\u20ac", 0x20AC, [] { return static_cast<long>(std::fputwc(L'\u20ac', stderr)); }},
      {"\xEF\xBF\xBD", 0xD800,
       [] { return static_cast<long>(std::putwc(static_cast<wchar_t>(0xD800), stdout)); }},
      {"x", 'x', [] { return static_cast<long>(std::putwchar(L'x')); }},
  };
  for (const Case& test : cases) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    long result = 0;
    {
      const CapturedInto into(buffer);
      result = test.call();
    }
    const auto note = context(test.expected.substr(0, 40));
    expect_eq(buffer->contents(), test.expected);
    expect_eq(result, test.expected_result);
  }
}

}  // namespace
}  // namespace stream_routing
