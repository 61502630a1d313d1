// The bijection checks of the self-test, driven with faulty mappings. The executable's source is
// compiled in here (without its entry) so that failures carry the locations of its own checks.
#define VESK_GEMM_E2E_NO_ENTRY
#include "src/bin/vesk-gemm-e2e.cpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/capture/capture.hpp"
#include "vesk/failure.hpp"

namespace {

using vesk::blocked_data::block_coordinates;
using vesk::blocked_data::BlockCoordinates;
using vesk::blocked_data::BlockLayout;

constexpr const char* source_path = "src/bin/vesk-gemm-e2e.cpp";
constexpr const char* range_message = "assertion failed: pair.row < rows && pair.column < columns";

// The 1-based line of the executable's source that contains `text`.
std::uint_least32_t source_line_of(std::string_view text) {
  std::ifstream source(std::string(VESK_SOURCE_DIR) + "/" + source_path);
  std::string line;
  for (std::uint_least32_t number = 1; std::getline(source, line); ++number) {
    if (line.find(text) != std::string::npos) return number;
  }
  ADD_FAILURE() << "no line with " << text;
  return 0;
}

std::string count_message(std::uint64_t left, std::uint64_t right) {
  return "assertion `left == right` failed\n  left: " + std::to_string(left) +
         "\n right: " + std::to_string(right);
}

// A pair returned instead of block_coordinates' answer for one position of one layout.
struct Fault {
  BlockLayout layout;
  std::uint16_t linear;
  BlockCoordinates pair;
};

// block_coordinates with injected faults, counting its calls per layout.
class FaultyMapping {
 public:
  explicit FaultyMapping(std::vector<Fault> faults = {}) : faults_(std::move(faults)) {}

  BlockCoordinates operator()(BlockLayout layout, std::uint16_t rows, std::uint16_t columns,
                              std::uint16_t linear) {
    ++calls_[static_cast<std::size_t>(layout)];
    for (const Fault& fault : faults_) {
      if (fault.layout == layout && fault.linear == linear) return fault.pair;
    }
    return block_coordinates(layout, rows, columns, linear);
  }

  [[nodiscard]] const std::array<std::size_t, 6>& calls() const { return calls_; }
  [[nodiscard]] std::size_t total_calls() const {
    std::size_t total = 0;
    for (const std::size_t count : calls_) total += count;
    return total;
  }

 private:
  std::vector<Fault> faults_;
  std::array<std::size_t, 6> calls_{};
};

// Runs the checks with the captured failure report kept for inspection.
struct CheckRun {
  std::optional<vesk::Failure> failure;
  std::string report;
};

CheckRun run_checks(FaultyMapping& mapping,
                    std::span<const tests::LayoutCase> cases = tests::layout_cases) {
  auto buffer = std::make_shared<vesk::runtime::CaptureBuffer>();
  const vesk::runtime::CaptureHandle previous = vesk::runtime::set_thread_capture(buffer);
  CheckRun run;
  try {
    tests::check_layout_bijections(cases, mapping);
  } catch (const vesk::Failure& failure) {
    run.failure = failure;
  }
  vesk::runtime::set_thread_capture(previous);
  run.report = buffer->contents();
  return run;
}

void expect_failure_at(const CheckRun& run, const std::string& message, std::string_view check) {
  ASSERT_TRUE(run.failure.has_value()) << "no failure raised";
  EXPECT_EQ(run.failure->message(), message);
  EXPECT_STREQ(run.failure->location().file_name(), source_path);
  EXPECT_EQ(run.failure->location().line(), source_line_of(check));
  const std::string place = std::string(" panicked at ") + source_path + ":" +
                            std::to_string(run.failure->location().line()) + ":" +
                            std::to_string(run.failure->location().column()) + ":\n" + message +
                            "\n";
  EXPECT_NE(run.report.find(place), std::string::npos) << run.report;
}

constexpr std::string_view count_check = "vesk::check_eq(";
constexpr std::string_view range_check = "VESK_CHECK(pair.row < rows && pair.column < columns)";
constexpr std::string_view position_count = "checked_mul(rows, columns)";
constexpr std::array<std::size_t, 6> full_calls{4096, 4096, 2048, 2048, 8192, 8192};

TEST(BijectionChecks, PassTheRealMappingOverAllSixCases) {
  FaultyMapping mapping;
  const CheckRun run = run_checks(mapping);
  EXPECT_FALSE(run.failure.has_value()) << run.failure->message();
  EXPECT_EQ(mapping.calls(), full_calls);
  EXPECT_EQ(mapping.total_calls(), 28672u);
  EXPECT_EQ(run.report, "");
  EXPECT_NO_THROW(tests::amp_block_layouts_are_bijections());
}

TEST(BijectionChecks, CountCheckCatchesASingleCollisionInTheFirstCase) {
  FaultyMapping mapping({{BlockLayout::AmpA8, 1, {0, 0}}});
  const CheckRun run = run_checks(mapping);
  expect_failure_at(run, count_message(4095, 4096), count_check);
  EXPECT_EQ(mapping.total_calls(), 4096u);
}

TEST(BijectionChecks, CountCheckComesBeforeTheRangeCheck) {
  FaultyMapping mapping({{BlockLayout::AmpA16, 1, {0, 0}}, {BlockLayout::AmpA16, 2, {128, 0}}});
  expect_failure_at(run_checks(mapping), count_message(4095, 4096), count_check);
}

TEST(BijectionChecks, CountsEveryCollisionOfACase) {
  FaultyMapping mapping({{BlockLayout::AmpB16x16, 7, {0, 0}},
                         {BlockLayout::AmpB16x16, 8, {0, 0}},
                         {BlockLayout::AmpB16x16, 2047, {31, 62}}});
  expect_failure_at(run_checks(mapping), count_message(2045, 2048), count_check);
}

// All pairs stay distinct, one leaves the block: the count holds and the range check fails.
TEST(BijectionChecks, RangeCheckCatchesAPairOutsideTheBlock) {
  const Fault faults[] = {
      {BlockLayout::AmpA8, 5, {128, 0}},        // row equal to rows, column in range
      {BlockLayout::AmpA8, 5, {128, 65535}},    // row equal to rows, any column
      {BlockLayout::AmpA8, 4095, {65535, 0}},   // the largest row
      {BlockLayout::AmpA16, 0, {0, 32}},        // row in range, column equal to columns
      {BlockLayout::AmpB8x16, 2047, {31, 64}},  // last pair of a B case
      {BlockLayout::AmpC16F16, 0, {127, 64}},   // the sixth case only
      {BlockLayout::AmpC16, 8191, {0, 65535}},  // row in range, the largest column
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE("position " + std::to_string(fault.linear) + " to (" +
                 std::to_string(fault.pair.row) + ", " + std::to_string(fault.pair.column) + ")");
    FaultyMapping mapping({fault});
    expect_failure_at(run_checks(mapping), range_message, range_check);
    // The failing case still maps all its positions; later cases are not examined.
    const auto failing = static_cast<std::size_t>(fault.layout);
    for (std::size_t layout = 0; layout < 6; ++layout) {
      EXPECT_EQ(mapping.calls()[layout], layout <= failing ? full_calls[layout] : 0u) << layout;
    }
  }
}

TEST(BijectionChecks, AFaultInTheSixthCaseIsFoundAfterFivePassingCases) {
  FaultyMapping mapping({{BlockLayout::AmpC16F16, 8191, {0, 0}}});
  expect_failure_at(run_checks(mapping), count_message(8191, 8192), count_check);
  EXPECT_EQ(mapping.calls(), full_calls);
  EXPECT_EQ(mapping.total_calls(), 28672u);
}

TEST(BijectionChecks, OnlyTheFirstFailingCaseIsReported) {
  FaultyMapping mapping({{BlockLayout::AmpA8, 9, {0, 0}}, {BlockLayout::AmpC16, 3, {500, 0}}});
  expect_failure_at(run_checks(mapping), count_message(4095, 4096), count_check);
  EXPECT_EQ(mapping.total_calls(), 4096u);
}

TEST(BijectionChecks, APositionCountOverSixteenBitsFailsBeforeAnyMapping) {
  const tests::LayoutCase too_large[] = {{BlockLayout::AmpB8x16, 256, 256}};
  FaultyMapping mapping;
  expect_failure_at(run_checks(mapping, too_large), "attempt to multiply with overflow",
                    position_count);
  EXPECT_EQ(mapping.total_calls(), 0u);
}

TEST(BijectionChecks, EmptyBlocksPassWithoutMapping) {
  const tests::LayoutCase empty[] = {{BlockLayout::AmpA8, 0, 32}, {BlockLayout::AmpC16, 128, 0}};
  FaultyMapping mapping;
  EXPECT_FALSE(run_checks(mapping, empty).failure.has_value());
  EXPECT_EQ(mapping.total_calls(), 0u);
}

TEST(BijectionChecks, AMappingFailurePassesThroughUnchanged) {
  const tests::LayoutCase too_few_rows[] = {{BlockLayout::AmpB16x16, 15, 16}};
  FaultyMapping mapping;
  const CheckRun run = run_checks(mapping, too_few_rows);
  ASSERT_TRUE(run.failure.has_value());
  EXPECT_EQ(run.failure->message(), "attempt to divide by zero");
  EXPECT_STREQ(run.failure->location().file_name(), "src/blocked_data/blocked_data.hpp");
  EXPECT_EQ(mapping.total_calls(), 1u);
}

}  // namespace
