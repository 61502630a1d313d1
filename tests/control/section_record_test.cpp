// The runs of a test with sections as an isolated test's process sends them: any name and reason
// come back as they went, and a record that does not read as runs gives none.
#include <optional>
#include <string>
#include <vector>

#include <vesk/test.hpp>

#include "runner/control/isolation.hpp"

namespace section_record {
namespace {

using namespace vesk::runner;
using namespace vesk::runner::isolation_detail;
using Kind = SectionRun::Kind;

VESK_TEST(runs_come_back_as_they_went) {
  const std::vector<std::vector<SectionRun>> lists = {
      {},
      {{{"one"}, Kind::Passed, std::nullopt}},
      {{{"a", "b / c", "12:34"}, Kind::Failed, std::nullopt},
       {{}, Kind::Ignored, std::string("")},
       {{std::string("nul\0byte", 8), ""}, Kind::Ignored, std::string("no server: 3:x")}},
  };
  for (const std::vector<SectionRun>& runs : lists) {
    auto note = vesk::context(runs.size(), " runs");
    vesk::expect_eq(sections_from(sections_text(runs)), std::optional(runs));
  }
}

VESK_TEST(a_record_that_is_no_runs_gives_none) {
  const std::string whole = sections_text({{{"name"}, Kind::Ignored, std::string("why")}});
  const std::vector<std::string> broken = {
      whole.substr(0, whole.size() - 1),  // cut short
      "2:3-1:14:name",                    // a kind that is none
      "2:0-x:4:name",                     // a count that is no number
      "2:0-2:4:name",                     // fewer names than counted
      "2:0-1:99:name",                    // a field longer than the rest
      "2:0r1:4:name",                     // a reason announced, none sent
  };
  for (const std::string& text : broken) {
    auto note = vesk::context(text);
    vesk::expect_eq(sections_from(text), std::nullopt);
  }
}

}  // namespace
}  // namespace section_record
