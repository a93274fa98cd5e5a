#include "text/decimal_scaling.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "big_number.hpp"
#include "error/run_time_error.hpp"
#include "support/error_of.hpp"

namespace vornik {
namespace {

using testing::BigNumber;
using testing::compare_scaled;

TEST(DecimalPowers, EachWithinTheirErrorOfTheTruePower) {
  // D.9's premise, in units of 2^-64: six, for the powers of at most three table entries.
  EXPECT_EQ(decimal_power_error, 6);
  // D.10's premise: six more for the defining steps' one scaling of M.
  EXPECT_EQ(defining_scaling_error, 6);
  const auto error = static_cast<std::uint32_t>(decimal_power_error);
  const BigNumber two_to_the_64 = BigNumber(std::uint64_t{1} << 63).multiply(2);
  const BigNumber low = BigNumber(two_to_the_64).subtract(error);
  const BigNumber high = BigNumber(two_to_the_64).add(error);
  for (int n = least_scaling; n <= detail::greatest_decimal_power; ++n) {
    const Extended p = detail::decimal_powers[static_cast<std::size_t>(n - least_scaling)];
    // |s × 2^(e − 63) − 10^n| ≤ error × 2^-64 × 10^n.
    ASSERT_GE(compare_scaled(BigNumber(p.significand), p.exponent + 1, low, n), 0) << n;
    ASSERT_LE(compare_scaled(BigNumber(p.significand), p.exponent + 1, high, n), 0) << n;
  }
}

std::uint64_t bits_of(double d) {
  return std::bit_cast<std::uint64_t>(d);
}

// The quick product must give the double of D.9′ and D.10′ (scale_decimal_by_steps) for every
// significand and scaling, also where it hands over to them: near ties, below the normal range,
// near overflow.
TEST(ScaleDecimal, AgreesWithTheStepsEverywhere) {
  std::mt19937_64 random(17);
  for (int i = 0; i < 3'000'000; ++i) {
    // digit_count digits, the first nonzero, trailing zeros allowed.
    const int digit_count = 1 + static_cast<int>(random() % 18);
    std::uint64_t least = 1;
    for (int d = 1; d < digit_count; ++d) least *= 10;
    const std::uint64_t digits = least + random() % (9 * least);
    const int scaling =
        least_scaling + static_cast<int>(random() % (greatest_scaling - least_scaling + 1));
    const std::uint64_t m = padded_significand(digits, digit_count);
    int quick_error = 0;
    int steps_error = 0;
    double quick = 0;
    double steps = 0;
    try {
      quick = scale_decimal(digits, digit_count, scaling);
    } catch (const RunTimeError& e) {
      quick_error = e.code();
    }
    try {
      steps = scale_decimal_by_steps(m, scaling);
    } catch (const RunTimeError& e) {
      steps_error = e.code();
    }
    ASSERT_EQ(quick_error, steps_error) << digits << "e" << scaling;
    ASSERT_EQ(bits_of(quick), bits_of(steps)) << digits << " (" << digit_count << ") e" << scaling;
  }
}

TEST(ScaleDecimal, OverflowThreshold) {
  // 179769313486231570 × 10^291 is the largest double's neighbourhood; 10^309 is beyond.
  EXPECT_EQ(scale_decimal(17976931348623157, 17, 291), 1.7976931348623157e308);
  EXPECT_EQ(testing::error_of([] { scale_decimal(1, 1, 292); }), error_code::overflow);
  // 5 × 10^-324 rounds to the least subnormal, 2 × 10^-324 (below half of it) to zero.
  EXPECT_EQ(scale_decimal(5, 1, -341), 0x1p-1074);
  EXPECT_EQ(scale_decimal(2, 1, -341), 0.0);
}

}  // namespace
}  // namespace vornik
