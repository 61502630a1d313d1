// The bijection checks of the self-test, driven with faulty mappings. The executable's source is
// compiled in here (without its entry) so that failures carry the locations of its own checks.
#define VESK_GEMM_E2E_NO_ENTRY
#include "src/bin/vesk-gemm-e2e.cpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vesk/test.hpp>

#include "runtime/capture/capture.hpp"
#include "vesk/failure.hpp"

// No `using namespace vesk`: the executable's own `registered_tests` would meet vesk's.
namespace bijection {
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
  VESK_EXPECT(false, "no line with " + std::string(text));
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

// `what` tells cases apart; a vesk::context would join the failure the checks raise.
void expect_failure_at(const CheckRun& run, const std::string& message, std::string_view check,
                       const std::string& what = "") {
  VESK_CHECK(run.failure.has_value(), "no failure raised" + what);
  vesk::expect_eq(run.failure->message(), message, what);
  vesk::expect_eq(std::string_view(run.failure->location().file_name()), source_path, what);
  vesk::expect_eq(run.failure->location().line(), source_line_of(check), what);
  const std::string place = std::string(" panicked at ") + source_path + ":" +
                            std::to_string(run.failure->location().line()) + ":" +
                            std::to_string(run.failure->location().column()) + ":\n" + message +
                            "\n";
  vesk::expect_ne(run.report.find(place), std::string::npos, what + run.report);
}

constexpr std::string_view count_check = "vesk::check_eq(";
constexpr std::string_view range_check = "VESK_CHECK(pair.row < rows && pair.column < columns)";
constexpr std::string_view position_count = "checked_mul(rows, columns)";
constexpr std::array<std::size_t, 6> full_calls{4096, 4096, 2048, 2048, 8192, 8192};

VESK_TEST(pass_the_real_mapping_over_all_six_cases) {
  FaultyMapping mapping;
  const CheckRun run = run_checks(mapping);
  VESK_EXPECT(!run.failure.has_value(), run.failure ? run.failure->message() : "");
  vesk::expect_eq(mapping.calls(), full_calls);
  vesk::expect_eq(mapping.total_calls(), 28672u);
  vesk::expect_eq(run.report, "");
  tests::amp_block_layouts_are_bijections();  // A failure or an exception fails the test.
}

VESK_TEST(count_check_catches_a_single_collision_in_the_first_case) {
  FaultyMapping mapping({{BlockLayout::AmpA8, 1, {0, 0}}});
  const CheckRun run = run_checks(mapping);
  expect_failure_at(run, count_message(4095, 4096), count_check);
  vesk::expect_eq(mapping.total_calls(), 4096u);
}

VESK_TEST(count_check_comes_before_the_range_check) {
  FaultyMapping mapping({{BlockLayout::AmpA16, 1, {0, 0}}, {BlockLayout::AmpA16, 2, {128, 0}}});
  expect_failure_at(run_checks(mapping), count_message(4095, 4096), count_check);
}

VESK_TEST(counts_every_collision_of_a_case) {
  FaultyMapping mapping({{BlockLayout::AmpB16x16, 7, {0, 0}},
                         {BlockLayout::AmpB16x16, 8, {0, 0}},
                         {BlockLayout::AmpB16x16, 2047, {31, 62}}});
  expect_failure_at(run_checks(mapping), count_message(2045, 2048), count_check);
}

// All pairs stay distinct, one leaves the block: the count holds and the range check fails.
VESK_TEST(range_check_catches_a_pair_outside_the_block) {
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
    const std::string what = " (position " + std::to_string(fault.linear) + " to (" +
                             std::to_string(fault.pair.row) + ", " +
                             std::to_string(fault.pair.column) + "))";
    FaultyMapping mapping({fault});
    expect_failure_at(run_checks(mapping), range_message, range_check, what);
    // The failing case still maps all its positions; later cases are not examined.
    const auto failing = static_cast<std::size_t>(fault.layout);
    for (std::size_t layout = 0; layout < 6; ++layout) {
      vesk::expect_eq(mapping.calls()[layout], layout <= failing ? full_calls[layout] : 0u,
                      "layout " + std::to_string(layout) + what);
    }
  }
}

VESK_TEST(a_fault_in_the_sixth_case_is_found_after_five_passing_cases) {
  FaultyMapping mapping({{BlockLayout::AmpC16F16, 8191, {0, 0}}});
  expect_failure_at(run_checks(mapping), count_message(8191, 8192), count_check);
  vesk::expect_eq(mapping.calls(), full_calls);
  vesk::expect_eq(mapping.total_calls(), 28672u);
}

VESK_TEST(only_the_first_failing_case_is_reported) {
  FaultyMapping mapping({{BlockLayout::AmpA8, 9, {0, 0}}, {BlockLayout::AmpC16, 3, {500, 0}}});
  expect_failure_at(run_checks(mapping), count_message(4095, 4096), count_check);
  vesk::expect_eq(mapping.total_calls(), 4096u);
}

VESK_TEST(a_position_count_over_sixteen_bits_fails_before_any_mapping) {
  const tests::LayoutCase too_large[] = {{BlockLayout::AmpB8x16, 256, 256}};
  FaultyMapping mapping;
  expect_failure_at(run_checks(mapping, too_large), "attempt to multiply with overflow",
                    position_count);
  vesk::expect_eq(mapping.total_calls(), 0u);
}

VESK_TEST(empty_blocks_pass_without_mapping) {
  const tests::LayoutCase empty[] = {{BlockLayout::AmpA8, 0, 32}, {BlockLayout::AmpC16, 128, 0}};
  FaultyMapping mapping;
  VESK_EXPECT(!run_checks(mapping, empty).failure.has_value());
  vesk::expect_eq(mapping.total_calls(), 0u);
}

VESK_TEST(a_mapping_failure_passes_through_unchanged) {
  const tests::LayoutCase too_few_rows[] = {{BlockLayout::AmpB16x16, 15, 16}};
  FaultyMapping mapping;
  const CheckRun run = run_checks(mapping, too_few_rows);
  VESK_CHECK(run.failure.has_value());
  vesk::expect_eq(run.failure->message(), "attempt to divide by zero");
  vesk::expect_eq(std::string_view(run.failure->location().file_name()),
                  "src/blocked_data/blocked_data.hpp");
  vesk::expect_eq(mapping.total_calls(), 1u);
}

}  // namespace
}  // namespace bijection
