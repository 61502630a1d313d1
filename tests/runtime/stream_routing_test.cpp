// Routing of the standard streams for the length of a run: what it swaps in, that it puts the
// originals back, and the clean stream states each test starts with. An executable of its own,
// since nothing here may make the routing permanent.
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "runtime/capture/capture.hpp"

namespace {

using vesk::runtime::CaptureBuffer;
using vesk::runtime::StandardStreamRouting;

struct Originals {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::streambuf* cout = std::cout.rdbuf();
  std::streambuf* cerr = std::cerr.rdbuf();
  std::streambuf* clog = std::clog.rdbuf();
  std::wstreambuf* wcout = std::wcout.rdbuf();
  std::wstreambuf* wcerr = std::wcerr.rdbuf();
  std::wstreambuf* wclog = std::wclog.rdbuf();

  [[nodiscard]] int in_place() const {
    return (out == stdout) + (err == stderr) + (cout == std::cout.rdbuf()) +
           (cerr == std::cerr.rdbuf()) + (clog == std::clog.rdbuf()) +
           (wcout == std::wcout.rdbuf()) + (wcerr == std::wcerr.rdbuf()) +
           (wclog == std::wclog.rdbuf());
  }
};

TEST(StreamRouting, SwapsEveryStreamWhileAliveAndPutsTheOriginalsBack) {
  const Originals originals;
  const auto buffer = std::make_shared<CaptureBuffer>();
  {
    const StandardStreamRouting outer;
    EXPECT_EQ(originals.in_place(), 0);
    { const StandardStreamRouting inner; }
    EXPECT_EQ(originals.in_place(), 0) << "the outer routing still holds";
    vesk::runtime::set_thread_capture(buffer);
    std::printf("printf ");
    std::cout << "cout ";
    std::fputs("stderr ", stderr);
    std::wclog << L"wclog\n";
    vesk::runtime::set_thread_capture(nullptr);
  }
  EXPECT_EQ(originals.in_place(), 8);
  EXPECT_EQ(buffer->contents(), "printf cout stderr wclog\n");
}

TEST(StreamRouting, ResetGivesEveryStreamTheStateItStartedWith) {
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
  ASSERT_NE(std::ferror(stdout), 0);

  vesk::runtime::reset_standard_stream_states();

  EXPECT_TRUE(std::cout.good());
  EXPECT_EQ(std::cout.flags(), before.flags());
  EXPECT_EQ(std::cout.precision(), 6);
  EXPECT_EQ(std::cout.width(), 0);
  EXPECT_EQ(std::cout.fill(), ' ');
  EXPECT_EQ(std::cerr.exceptions(), std::ios_base::goodbit);
  EXPECT_EQ(std::cerr.flags(), std::ios_base::skipws | std::ios_base::dec | std::ios_base::unitbuf);
  EXPECT_TRUE(std::wcout.good());
  EXPECT_EQ(std::wcout.flags(), std::ios_base::skipws | std::ios_base::dec);
  EXPECT_EQ(std::wcout.fill(), L' ');
  EXPECT_EQ(std::ferror(stdout), 0);
}

// A capturing thread's C stdio calls are formatted straight into its buffer; each gives the bytes
// and the result the C library gives, whichever way it is formatted, and a piece larger than the
// room left in a chunk arrives whole.
TEST(StreamRouting, CapturedStdioCallsGiveTheBytesAndResultsOfTheCLibrary) {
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
    vesk::runtime::set_thread_capture(buffer);
    const int result = test.call(test.context);
    vesk::runtime::set_thread_capture(nullptr);
    EXPECT_EQ(buffer->contents(), std::string(65'000, '.') + test.expected);
    EXPECT_EQ(result, test.expected_result) << test.expected.substr(0, 40);
  }
}

// Wide C stdio calls on the routed stdout and stderr reach the capture as UTF-8, whatever the
// locale, with the results the C library gives on a wide stream; text that is no Unicode scalar
// value becomes U+FFFD, as on the wide streams.
TEST(StreamRouting, CapturedWideStdioCallsArriveAsUtf8) {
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
    vesk::runtime::set_thread_capture(buffer);
    const long result = test.call();
    vesk::runtime::set_thread_capture(nullptr);
    EXPECT_EQ(buffer->contents(), test.expected);
    EXPECT_EQ(result, test.expected_result) << test.expected.substr(0, 40);
  }
}

}  // namespace
