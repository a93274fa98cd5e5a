/*
 * Checks both sides of the boundary where nudged_fraction raises its estimate k from 0 to 1.
 */
#include "decimal_digits.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace vornik {
namespace {

// A.5 from y on either side of 1 − 922 × 2^-64.
TEST(NudgedFraction, TheEstimateGrowsFromJustBelowOne) {
  // The unsigned wrap makes 2^64 − 922, so a nudge of 922 reaches exactly 1.
  const ScaledFraction grown = nudged_fraction({0 - std::uint64_t{922}, -1}, 0);
  EXPECT_EQ(grown.k, 1);
  EXPECT_EQ(leading_digits(grown), 1'000'000'000'000'000u);
  const ScaledFraction kept = nudged_fraction({0 - std::uint64_t{923}, -1}, 0);
  EXPECT_EQ(kept.k, 0);
  // (1 − 923 × 2^-64) + 922 × 2^-64 is 1 − 2^-64.
  EXPECT_EQ(kept.high, 0xFFu);
  // Together high and low are 2^72 − 2^8, which is 1 − 2^-64 in units of 2^-72.
  EXPECT_EQ(kept.low, 0xFFFFFFFFFFFFFF00u);
  EXPECT_EQ(leading_digits(kept), 9'999'999'999'999'999u);
}

}  // namespace
}  // namespace vornik
