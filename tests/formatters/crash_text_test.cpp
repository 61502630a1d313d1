// The crash path's encoders must write exactly what the normal reports write, and its writer must
// get every byte out.
#include "runner/formatters/crash_text.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <vesk/quoted_text.hpp>
#include <vesk/test.hpp>

#include "runner/formatters/json_text.hpp"
#include "runner/formatters/xml_text.hpp"
#include "runtime/capture/utf8.hpp"

namespace crash_text {
namespace {

using namespace vesk;
using namespace vesk::runner;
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

VESK_TEST_EACH(encoders_match_the_normal_reports, samples, sample) {
  auto note = vesk::context("sample ", vesk::quoted_text(sample));
  std::string lossy;
  put_lossy_utf8(lossy, sample);
  vesk::expect_eq(lossy, runtime::decode_utf8_lossy(sample));
  std::string json;
  put_json_text(json, sample);
  vesk::expect_eq(json, json_escape(runtime::decode_utf8_lossy(sample)));
  std::string attribute;
  put_xml_attribute(attribute, sample);
  vesk::expect_eq(attribute, xml_attribute_value(sample));
  std::string cdata;
  put_cdata(cdata, sample);
  vesk::expect_eq(cdata, to_cdata(sample));
}

// The crash path feeds a test's output and its reason line as separate pieces.
VESK_TEST_EACH(cdata_in_pieces_matches_the_whole, samples, first) {
  for (const std::string_view second : {"]]>tail\n"sv, "?\n"sv, "\nnext"sv, ""sv}) {
    const std::string whole = std::string(first) + std::string(second);
    auto note = vesk::context("pieces joined: ", vesk::quoted_text(whole));
    std::string pieces;
    CdataWriter cdata(pieces);
    cdata.feed(first);
    cdata.feed(second);
    cdata.finish();
    // Each piece is decoded on its own; joined, a cut sequence still ends at the same place.
    vesk::expect_eq(pieces, to_cdata(whole));
  }
}

VESK_TEST(raw_writer_writes_every_byte) {
  int ends[2];
  vesk::check_eq(pipe(ends), 0);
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
  vesk::expect_eq(received, expected);
}

struct Seconds {
  std::chrono::nanoseconds value;
  std::string two_decimals;
  std::string shortest;
};

const Seconds durations[] = {
    {std::chrono::nanoseconds(0), "0.00s", "0"},
    {std::chrono::nanoseconds(4'999'999), "0.00s", "0.004999999"},
    {std::chrono::nanoseconds(1'505'000'000), "1.50s", "1.505"},
    {std::chrono::seconds(90'061), "90061.00s", "90061"},
};

VESK_TEST_EACH(seconds_as_the_durations_show_them, durations, c) {
  int ends[2];
  vesk::check_eq(pipe(ends), 0);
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
  vesk::expect_eq(std::string(text, static_cast<std::size_t>(std::max<ssize_t>(count, 0))),
                  c.two_decimals + "|" + c.shortest);
}

}  // namespace
}  // namespace crash_text
