// Routing of the standard streams for the length of a run: what it swaps in, that it puts the
// originals back, and the clean stream states each test starts with. An executable of its own,
// since nothing here may make the routing permanent.
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "runtime/capture.hpp"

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

}  // namespace
