// Cost of block_coordinates per call, and of the whole bijection test next to a std::set version,
// a sort-based version and a lower bound that only marks cells in a bitmap.
#define VESK_GEMM_E2E_NO_ENTRY
#include "src/bin/vesk-gemm-e2e.cpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace {

using vesk::blocked_data::block_coordinates;
using vesk::blocked_data::BlockCoordinates;
using vesk::blocked_data::BlockLayout;

// One call per iteration; the layout and shape are runtime values, as in the test.
void block_coordinates_per_call(benchmark::State& state) {
  const tests::LayoutCase shape = tests::layout_cases[static_cast<std::size_t>(state.range(0))];
  std::uint16_t linear = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(block_coordinates(shape.layout, shape.rows, shape.columns, linear));
    ++linear;
  }
}
BENCHMARK(block_coordinates_per_call)->DenseRange(0, 5)->ArgName("layout");

// Every position of one case per iteration; items per second is calls per second.
void block_coordinates_over_a_block(benchmark::State& state) {
  const tests::LayoutCase shape = tests::layout_cases[static_cast<std::size_t>(state.range(0))];
  const std::uint16_t positions = static_cast<std::uint16_t>(shape.rows * shape.columns);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::uint16_t linear = 0; linear < positions; ++linear) {
      const BlockCoordinates pair =
          block_coordinates(shape.layout, shape.rows, shape.columns, linear);
      sum += pair.row ^ pair.column;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * positions);
}
BENCHMARK(block_coordinates_over_a_block)->DenseRange(0, 5)->ArgName("layout");

void bijection_test(benchmark::State& state) {
  for (auto _ : state) tests::amp_block_layouts_are_bijections();
}
BENCHMARK(bijection_test);

// The same checks with the ordered set of pairs kept in a std::set.
void bijection_test_std_set(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& [layout, rows, columns] : tests::layout_cases) {
      const std::uint16_t positions = vesk::blocked_data::checked_mul(rows, columns);
      std::set<BlockCoordinates> coordinates;
      for (std::uint16_t linear = 0; linear < positions; ++linear) {
        coordinates.insert(block_coordinates(layout, rows, columns, linear));
      }
      vesk::check_eq(static_cast<std::uint64_t>(coordinates.size()),
                     std::uint64_t{rows} * std::uint64_t{columns});
      for (const BlockCoordinates pair : coordinates) {
        VESK_CHECK(pair.row < rows && pair.column < columns);
      }
    }
  }
}
BENCHMARK(bijection_test_std_set);

// The same checks on packed pairs, gathered into a vector, sorted and deduplicated.
void bijection_test_sorted_vector(benchmark::State& state) {
  std::vector<std::uint32_t> coordinates;
  for (auto _ : state) {
    for (const auto& [layout, rows, columns] : tests::layout_cases) {
      const std::uint16_t positions = vesk::blocked_data::checked_mul(rows, columns);
      coordinates.clear();
      for (std::uint16_t linear = 0; linear < positions; ++linear) {
        const BlockCoordinates pair = block_coordinates(layout, rows, columns, linear);
        coordinates.push_back(std::uint32_t{pair.row} << 16 | pair.column);
      }
      std::sort(coordinates.begin(), coordinates.end());
      coordinates.erase(std::unique(coordinates.begin(), coordinates.end()), coordinates.end());
      vesk::check_eq(static_cast<std::uint64_t>(coordinates.size()),
                     std::uint64_t{rows} * std::uint64_t{columns});
      for (const std::uint32_t packed : coordinates) {
        VESK_CHECK((packed >> 16) < rows && (packed & 0xffff) < columns);
      }
    }
  }
}
BENCHMARK(bijection_test_sorted_vector);

// Lower bound: mark each in-block cell in a bitmap, count the new ones, flag any pair outside.
// Gives the same verdict but keeps no ordered set and visits nothing afterwards.
void bijection_test_bitmap_lower_bound(benchmark::State& state) {
  std::vector<std::uint64_t> cells;
  for (auto _ : state) {
    for (const auto& [layout, rows, columns] : tests::layout_cases) {
      const std::uint16_t positions = vesk::blocked_data::checked_mul(rows, columns);
      cells.assign((positions + 63u) / 64u, 0);
      std::uint64_t distinct = 0;
      bool outside = false;
      for (std::uint16_t linear = 0; linear < positions; ++linear) {
        const BlockCoordinates pair = block_coordinates(layout, rows, columns, linear);
        if (pair.row < rows && pair.column < columns) {
          const std::size_t index = std::size_t{pair.row} * columns + pair.column;
          const std::uint64_t bit = std::uint64_t{1} << (index % 64);
          distinct += (cells[index / 64] & bit) == 0 ? 1u : 0u;
          cells[index / 64] |= bit;
        } else {
          outside = true;
        }
      }
      VESK_CHECK(distinct == positions && !outside);
    }
  }
}
BENCHMARK(bijection_test_bitmap_lower_bound);

}  // namespace

BENCHMARK_MAIN();
