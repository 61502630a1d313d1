// Captured output reaches the reports chunk by chunk: whatever falls on a chunk boundary (a
// character, a CDATA marker, a line break, a JSON escape), the report is the one the joined
// bytes give.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vesk/quoted_text.hpp>
#include <vesk/test.hpp>

#include "runner/console/console.hpp"
#include "runner/formatters/report_formats.hpp"
#include "runtime/capture/capture.hpp"
#include "runtime/capture/utf8.hpp"
#include "tests/support/described.hpp"

namespace chunked_output {
namespace {

using namespace vesk;
using namespace vesk::runner;
using test_support::described;

using runtime::CaptureBuffer;
using runtime::CapturedOutput;

// Texts whose bytes matter to a decoder or an encoder when a boundary falls inside them.
const std::vector<std::string> edge_texts = {
    "caf\xC3\xA9",       // 2-byte character
    "\xE2\x82\xAC!",     // 3-byte character
    "\xF0\x9F\x98\x80",  // 4-byte character
    "\xF0\x9F\x98",      // cut short at the end
    "\xE2\x82"
    "A\xC3",                 // cut short, then a byte that ends it, then cut at the end
    "\xED\xA0\x80\xF4\x90",  // surrogate and beyond U+10FFFF: invalid subparts
    "\xEF\xBF\xBF\x1B[0m",   // U+FFFF and ESC: forbidden in XML
    "a]]>b]]]>",             // CDATA terminators
    "<?xml?><<?",            // processing-instruction openers
    "x\n\ny\r\n",            // line breaks, an empty line
    "\"q\\\t\x01\x7F",       // JSON escapes
};

struct Appender {
  std::string& text;
  void append(std::string_view piece) { text.append(piece); }
};

std::string decoded_in_pieces(const std::vector<std::string_view>& pieces) {
  std::string text;
  Appender out{text};
  runtime::LossyUtf8Stream stream;
  for (const std::string_view piece : pieces) stream.feed(piece, out);
  stream.finish(out);
  return text;
}

VESK_TEST_EACH(decoding_in_pieces_equals_decoding_the_joined_bytes, edge_texts, text) {
  auto note = vesk::context("text ", vesk::quoted_text(text));
  const std::string whole = runtime::decode_utf8_lossy(text);
  for (std::size_t at = 0; at <= text.size(); ++at) {
    auto split = vesk::context("split at ", at);
    const std::string_view view(text);
    vesk::expect_eq(decoded_in_pieces({view.substr(0, at), view.substr(at)}), whole);
  }
  std::vector<std::string_view> bytes;
  for (std::size_t at = 0; at < text.size(); ++at)
    bytes.push_back(std::string_view(text).substr(at, 1));
  vesk::expect_eq(decoded_in_pieces(bytes), whole, "byte by byte");
}

/// Bytes the first chunk of a buffer holds.
std::size_t first_chunk_capacity() {
  CaptureBuffer probe;
  // Pieces smaller than a chunk: a larger one would get a chunk of its own size.
  for (int i = 0; i < 200; ++i) probe.append(std::string(1000, '.'));
  std::size_t first = 0;
  probe.for_each_chunk_unlocked(
      [](void* context, std::string_view piece) {
        auto& size = *static_cast<std::size_t*>(context);
        if (size == 0) size = piece.size();
      },
      &first);
  return first;
}

/// Filler, then `text` with its first `at` bytes closing the first chunk.
CapturedOutput chunked(const std::string& filler, const std::string& text, std::size_t at) {
  CaptureBuffer buffer;
  buffer.append(filler);
  buffer.append(text);
  CapturedOutput output = buffer.take();
  std::size_t pieces = 0;
  output.for_each_piece([&](std::string_view) { ++pieces; });
  vesk::expect_eq(pieces, at < text.size() ? 2U : 1U);
  return output;
}

/// The whole report of a run of one passing and one failing test that printed `output`.
std::string report(const ReportFormatEntry& format, const CapturedOutput& output) {
  auto sink = std::make_unique<StringSink>();
  const StringSink& text = *sink;
  auto formatter = format.make_report(std::move(sink), {});
  RunTally tally;
  tally.show_output = true;
  VESK_EXPECT(apply_run_event(event::RunStart{2, {}}, *formatter, tally).ok());
  for (const auto& [name, outcome] :
       {std::pair{"t::passes", TestOutcome::passed()}, {"t::fails", TestOutcome::failed()}}) {
    const event::TestFinished finished{
        TestCompletion{0, described(name).kept(), outcome, {}, output}};
    VESK_EXPECT(apply_run_event(finished, *formatter, tally).ok());
  }
  VESK_EXPECT(formatter->end_run(tally).ok());
  return text.text();
}

VESK_TEST_EACH(every_format_reports_chunked_output_as_the_joined_bytes, edge_texts, text) {
  auto note = vesk::context("text ", vesk::quoted_text(text));
  const std::size_t capacity = first_chunk_capacity();
  vesk::check_gt(capacity, 0U);
  VESK_CHECK(!report_formats().empty());
  for (const ReportFormatEntry& format : report_formats()) {
    auto format_note = vesk::context("format ", format.option.name);
    for (std::size_t at = 1; at <= text.size(); ++at) {
      auto split = vesk::context("split at ", at);
      const std::string filler(capacity - at, '.');
      vesk::expect_eq(report(format, chunked(filler, text, at)),
                      report(format, CapturedOutput(filler + text)));
    }
  }
}

}  // namespace
}  // namespace chunked_output
