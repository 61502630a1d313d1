// The crash path's encoders must write exactly what the normal reports write, and its writer must
// get every byte out.
#include "runner/formatters/crash_text.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>

#include "runner/formatters/json_text.hpp"
#include "runner/formatters/xml_text.hpp"
#include "runtime/capture/utf8.hpp"

namespace vesk::runner {
namespace {

using namespace std::string_view_literals;

// Line structure, the CDATA terminator and processing-instruction openers (also across line
// breaks), controls, non-characters, every kind of invalid UTF-8, and escapes of each format.
const std::string_view samples[] = {
    ""sv,
    "plain"sv,
    "a\n"sv,
    "\n"sv,
    "\n\n"sv,
    "a\n\nb\n\n\nc"sv,
    "]]>"sv,
    "]]]>]]>>"sv,
    "]]\n>"sv,
    "<?xml?><<??"sv,
    "<\n?"sv,
    "\x1b[31mred\x1b[0m\0nul"sv,
    "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD"sv,
    "tab\there\r\n"sv,
    "quote\" back\\slash / & < >"sv,
    "\x7f\x01\x08\x0c\x1f"sv,
    "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"sv,
    "\xff\xfe\xC0\x80"sv,
    "\xE2\x82"sv,
    "\xED\xA0\x80 surrogate"sv,
    "\xF4\x90\x80\x80 too large"sv,
};

TEST(CrashText, EncodersMatchTheNormalReports) {
  for (const std::string_view sample : samples) {
    const std::string shown(sample.begin(), sample.end());
    std::string lossy;
    put_lossy_utf8(lossy, sample);
    EXPECT_EQ(lossy, runtime::decode_utf8_lossy(sample)) << shown;
    std::string json;
    put_json_text(json, sample);
    EXPECT_EQ(json, json_escape(runtime::decode_utf8_lossy(sample))) << shown;
    std::string attribute;
    put_xml_attribute(attribute, sample);
    EXPECT_EQ(attribute, xml_attribute_value(sample)) << shown;
    std::string cdata;
    put_cdata(cdata, sample);
    EXPECT_EQ(cdata, to_cdata(sample)) << shown;
  }
}

// The crash path feeds a test's output and its reason line as separate pieces.
TEST(CrashText, CdataInPiecesMatchesTheWhole) {
  for (const std::string_view first : samples) {
    for (const std::string_view second : {"]]>tail\n"sv, "?\n"sv, "\nnext"sv, ""sv}) {
      std::string pieces;
      CdataWriter cdata(pieces);
      cdata.feed(first);
      cdata.feed(second);
      cdata.finish();
      const std::string whole = std::string(first) + std::string(second);
      // Each piece is decoded on its own; joined, a cut sequence still ends at the same place.
      EXPECT_EQ(pieces, to_cdata(whole)) << whole;
    }
  }
}

TEST(CrashText, RawWriterWritesEveryByte) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string expected;
  std::string received;
  std::thread reader([&] {
    char chunk[8192];
    ssize_t count = 0;
    while ((count = read(ends[0], chunk, sizeof chunk)) > 0)
      received.append(chunk, static_cast<std::size_t>(count));
  });
  {
    RawWriter out(ends[1]);
    for (int i = 0; i < 3000; ++i) {
      out.append("line ");
      out.append_decimal(static_cast<std::uint64_t>(i) * 1'000'003U);
      out.append("\n");
      expected += "line " + std::to_string(static_cast<std::uint64_t>(i) * 1'000'003U) + "\n";
    }
    const std::string big(10'000, 'x');  // Larger than the writer's buffer.
    out.append(big);
    expected += big;
    out.append_decimal(18'446'744'073'709'551'615U);
    expected += "18446744073709551615";
  }
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received, expected);
}

TEST(CrashText, SecondsAsTheDurationsShowThem) {
  struct Case {
    std::chrono::nanoseconds value;
    std::string two_decimals;
    std::string shortest;
  };
  const Case cases[] = {
      {std::chrono::nanoseconds(0), "0.00s", "0"},
      {std::chrono::nanoseconds(4'999'999), "0.00s", "0.004999999"},
      {std::chrono::nanoseconds(1'505'000'000), "1.50s", "1.505"},
      {std::chrono::seconds(90'061), "90061.00s", "90061"},
  };
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
      RawWriter out(ends[1]);
      put_seconds(out, c.value, 2);
      out.append("|");
      put_shortest_seconds(out, c.value);
    }
    close(ends[1]);
    char text[128];
    const ssize_t count = read(ends[0], text, sizeof text);
    close(ends[0]);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(std::max<ssize_t>(count, 0))),
              c.two_decimals + "|" + c.shortest);
  }
}

}  // namespace
}  // namespace vesk::runner
