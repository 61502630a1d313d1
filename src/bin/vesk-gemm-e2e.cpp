// The self-test executable of blocked_data: one test, proving that each layout's positions reach
// every cell of a block exactly once, handed to the test runner.
//
// The unit tests include this file with VESK_GEMM_E2E_NO_ENTRY defined, so that they can drive the
// checks below with faulty mappings and still see failures located in this file.
#include <array>
#include <cstdint>
#include <span>

#include "blocked_data/blocked_data.hpp"
#include "blocked_data/checked_arith.hpp"
#include "coordinate_set.hpp"
#include "vesk/checks.hpp"
#include "vesk/descriptor.hpp"
#include "vesk/process.hpp"
#include "vesk/run_static_tests.hpp"

namespace tests {

/// One block shape to check for one layout.
struct LayoutCase {
  vesk::blocked_data::BlockLayout layout;
  std::uint16_t rows;
  std::uint16_t columns;
};

/// The block shapes of amp_block_layouts_are_bijections, in the order they are checked.
inline constexpr std::array<LayoutCase, 6> layout_cases{{
    {vesk::blocked_data::BlockLayout::AmpA8, 128, 32},
    {vesk::blocked_data::BlockLayout::AmpA16, 128, 32},
    {vesk::blocked_data::BlockLayout::AmpB8x16, 32, 64},
    {vesk::blocked_data::BlockLayout::AmpB16x16, 32, 64},
    {vesk::blocked_data::BlockLayout::AmpC16, 128, 64},
    {vesk::blocked_data::BlockLayout::AmpC16F16, 128, 64},
}};

/// Checks, case by case, that `mapping` (called like block_coordinates) sends the positions of
/// each block one-to-one onto the block's cells; raises at the first check that does not hold.
template <typename Mapping>
void check_layout_bijections(std::span<const LayoutCase> cases, Mapping&& mapping) {
  for (const auto& [layout, rows, columns] : cases) {
    const std::uint16_t positions = vesk::blocked_data::checked_mul(rows, columns);
    CoordinateSet coordinates(rows, columns);
    for (std::uint16_t linear = 0; linear < positions; ++linear) {
      coordinates.insert(mapping(layout, rows, columns, linear));
    }
    // As many distinct cells as positions, and none outside the block: a bijection.
    vesk::check_eq(static_cast<std::uint64_t>(coordinates.size()),
                   std::uint64_t{rows} * std::uint64_t{columns});
    for (const vesk::blocked_data::BlockCoordinates pair : coordinates) {
      VESK_CHECK(pair.row < rows && pair.column < columns);
    }
  }
}

/// The registered test: block_coordinates is a bijection for each layout's block shape.
void amp_block_layouts_are_bijections();

void amp_block_layouts_are_bijections() {
  check_layout_bijections(
      layout_cases, [](vesk::blocked_data::BlockLayout layout, std::uint16_t rows,
                       std::uint16_t columns, std::uint16_t linear) {
        return vesk::blocked_data::block_coordinates(layout, rows, columns, linear);
      });
}

}  // namespace tests

namespace {

vesk::TestFnOutcome amp_block_layouts_are_bijections_function() {
  tests::amp_block_layouts_are_bijections();
  return vesk::termination_outcome(0);
}

// The span is where the test's name stands in its definition above.
const vesk::RegisteredTest amp_block_layouts_are_bijections_entry{
    .desc =
        {
            .name = "tests::amp_block_layouts_are_bijections",
            .ignore = false,
            .ignore_message = std::nullopt,
            .source_path = "src/bin/vesk-gemm-e2e.cpp",
            .start_line = 59,
            .start_col = 6,
            .end_line = 59,
            .end_col = 38,
            .expected_failure = vesk::ExpectedFailure::not_expected(),
            .expects_compile_failure = false,
            .compile_only = false,
            .test_kind = vesk::TestKind::Unknown,
        },
    .body = &amp_block_layouts_are_bijections_function,
};

}  // namespace

/// The tests of this executable, in registration order.
const std::array<const vesk::RegisteredTest*, 1> registered_tests{
    &amp_block_layouts_are_bijections_entry,
};

#ifndef VESK_GEMM_E2E_NO_ENTRY

namespace {

void entry() {
  // The JUnit word of this executable's root module, whatever name it is started under.
  vesk::RunControlSettings settings;
  settings.junit_root_word = "vesk_gemm_e2e";
  vesk::run_static_tests(registered_tests, settings);
}

}  // namespace

int main(int argc, char** argv) {
  return vesk::run_process(argc, argv, &entry);
}

#endif
