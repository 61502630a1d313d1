// Reading the records a child left in its result channel: whole records in order, nothing of one
// still being written, and a fault named for bytes that are not records.
#include <string>
#include <string_view>

#include <vesk/test.hpp>

#include "runtime/process/result_channel.hpp"
#include "tests/support/e2e.hpp"

namespace result_records {
namespace {

using namespace std::string_literals;

struct RecordsCase {
  std::string label;
  std::string bytes;
  std::string records;  ///< "TAG:payload" each, joined by "|".
  std::string fault;
};

const std::string not_records = "left bytes that are not a record in its result channel";

const RecordsCase cases[] = {
    {"none", "", "", ""},
    {"whole_records_in_order", "C00000003abcE00000000", "C:abc|E:", ""},
    // The tag is set last: a record being written when the process ended is not there.
    {"stops_at_one_not_yet_sent",
     "C00000001x\0"s
     "00000001y",
     "C:x", ""},
    {"unused_room_after_the_last", "E00000002ok\0\0\0\0\0\0\0\0\0\0"s, "E:ok", ""},
    {"length_past_the_end", "C00000001xC00000009ab", "C:x", not_records},
    {"length_not_hexadecimal", "Czzzzzzzzab", "", not_records},
};

std::string joined(const vesk::runtime::ChannelContents& contents) {
  std::string text;
  for (const vesk::runtime::ChildRecord& record : contents.records) {
    if (!text.empty()) text += '|';
    text += std::string(1, record.tag) + ':' + record.payload;
  }
  return text;
}

VESK_TEST_EACH(reads_whole_records_and_names_the_rest, vesk::test_support::labelled(cases), c) {
  const vesk::runtime::ChannelContents contents = vesk::runtime::read_records(c.bytes);
  vesk::expect_eq(joined(contents), c.records);
  vesk::expect_eq(contents.fault, c.fault);
}

}  // namespace
}  // namespace result_records
