// GoogleTest's 10,000 empty tests written as TEST macros, beside gtest_many's registered ones:
// the same checks per test. Each of ten objects holds 1,000 of them (VESK_BENCH_PART names its
// suite), so that the build compiles them side by side.
#include <gtest/gtest.h>

#include <cstddef>

#define VESK_BENCH_CAT_(a, b) a##b
#define VESK_BENCH_CAT(a, b) VESK_BENCH_CAT_(a, b)
#define VESK_BENCH_ONE(n)                                             \
  TEST(VESK_BENCH_CAT(Part, VESK_BENCH_PART), VESK_BENCH_CAT(t, n)) { \
    volatile std::size_t value = __LINE__;                            \
    EXPECT_NE(value + 1, 0u);                                         \
    ASSERT_EQ(value + 0, value);                                      \
  }
// clang-format off
#define VESK_BENCH_10(n) \
  VESK_BENCH_ONE(n##0) VESK_BENCH_ONE(n##1) VESK_BENCH_ONE(n##2) VESK_BENCH_ONE(n##3) \
  VESK_BENCH_ONE(n##4) VESK_BENCH_ONE(n##5) VESK_BENCH_ONE(n##6) VESK_BENCH_ONE(n##7) \
  VESK_BENCH_ONE(n##8) VESK_BENCH_ONE(n##9)
#define VESK_BENCH_100(n) \
  VESK_BENCH_10(n##0) VESK_BENCH_10(n##1) VESK_BENCH_10(n##2) VESK_BENCH_10(n##3) \
  VESK_BENCH_10(n##4) VESK_BENCH_10(n##5) VESK_BENCH_10(n##6) VESK_BENCH_10(n##7) \
  VESK_BENCH_10(n##8) VESK_BENCH_10(n##9)
// clang-format on

VESK_BENCH_100(_0)
VESK_BENCH_100(_1)
VESK_BENCH_100(_2)
VESK_BENCH_100(_3)
VESK_BENCH_100(_4)
VESK_BENCH_100(_5)
VESK_BENCH_100(_6)
VESK_BENCH_100(_7)
VESK_BENCH_100(_8)
VESK_BENCH_100(_9)
