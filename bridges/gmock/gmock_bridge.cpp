// The listener that turns GoogleTest's failures into vesk's, installed as the process starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "runtime/process/process_start.hpp"
#include "vesk/gmock.hpp"
#include "vesk/report_failure.hpp"
#include "vesk/skip.hpp"

// Named as undefined by the vesk::gmock target, so this object (and its registration below) is
// linked from the archive although the program calls nothing in it.
extern "C" {
// NOLINTNEXTLINE: the anchor's name is the link option's.
extern const int vesk_gmock_bridge;
const int vesk_gmock_bridge = 1;
}

namespace vesk::gmock {
namespace {

std::string_view message_of(const testing::TestPartResult& result) {
  std::string_view text = result.message();
  text.remove_prefix(std::min(text.find_first_not_of('\n'), text.size()));
  while (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

// GoogleTest calls it on the thread that raised the failure, so vesk's context of that thread
// (its test, its collector) decides where the failure counts; GoogleTest holds its own lock
// meanwhile, and gives it back as a fatal failure unwinds.
class FailureBridge final : public testing::EmptyTestEventListener {
 public:
  void OnTestPartResult(const testing::TestPartResult& result) override {
    // gMock reports a call no expectation matched with no file and line -1.
    const std::string_view file = result.file_name() != nullptr ? result.file_name() : "";
    const auto line =
        static_cast<std::uint_least32_t>(result.line_number() > 0 ? result.line_number() : 0);
    switch (result.type()) {
      case testing::TestPartResult::kSuccess:
        return;
      case testing::TestPartResult::kSkip:
        vesk::skip(message_of(result));
      case testing::TestPartResult::kNonFatalFailure:
        report_failure_at(file, line, message_of(result));
        return;
      case testing::TestPartResult::kFatalFailure:
        raise_failure_at(file, line, message_of(result));
    }
  }
};

// After main has begun, as GoogleTest's flags are globals of its own archive that may not be
// made yet while static constructors run. Its printers are removed: the vesk report says it all.
void install() {
  testing::InitGoogleMock();
  // Made here, before any test thread starts: gMock makes its reporter on first use, and a first
  // use from two test threads at once is a race the thread sanitizer sees in its archive.
  static_cast<void>(testing::internal::GetFailureReporter());
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  delete listeners.Release(listeners.default_result_printer());
  delete listeners.Release(listeners.default_xml_generator());
  listeners.Append(new FailureBridge);  // GoogleTest owns its listeners.
}

[[maybe_unused]] const bool registered = (runtime::at_process_start(&install), true);

}  // namespace
}  // namespace vesk::gmock
