#include "text/decimal_digits.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

#include "big_number.hpp"
#include "text/digit_bytes.hpp"

namespace vornik {
namespace {

using testing::BigNumber;
using testing::compare_scaled;

TEST(DigitBytes, EveryValueBelowTenMillion) {
  for (std::uint32_t v = 0; v < 10'000'000; ++v) {
    std::uint64_t expected = 0;
    std::uint32_t rest = v;
    for (int i = 6; i >= 0; --i) {
      expected |= std::uint64_t{rest % 10} << (8 * i);
      rest /= 10;
    }
    ASSERT_EQ(digit_bytes(v), expected) << v;
  }
}

TEST(QuickPowers, EachWithinFourUnitsOfTwoToTheMinus64) {
  for (int j = detail::quick_least_power; j <= detail::quick_greatest_power; ++j) {
    const Extended p =
        detail::quick_powers[static_cast<std::size_t>(j - detail::quick_least_power)];
    // |s × 2^(e − 63) − 10^j| ≤ 4 × 2^-64 × 10^j, that is (2^64 − 4) × 10^j ≤ s × 2^(e + 1)
    // ≤ (2^64 + 4) × 10^j.
    const BigNumber low = BigNumber(std::uint64_t{1} << 63).multiply(2).subtract(4);
    const BigNumber high = BigNumber(std::uint64_t{1} << 63).multiply(2).add(4);
    EXPECT_GE(compare_scaled(BigNumber(p.significand), p.exponent + 1, low, j), 0) << j;
    EXPECT_LE(compare_scaled(BigNumber(p.significand), p.exponent + 1, high, j), 0) << j;
  }
}

TEST(Multiply, ByExactlyOneChangesNothing) {
  std::mt19937_64 random(3);
  const Extended one = {std::uint64_t{1} << 63, 0};
  for (int i = 0; i < 100000; ++i) {
    const Extended x = {random() | (std::uint64_t{1} << 63),
                        static_cast<int>(random() % 400) - 200};
    ASSERT_EQ(multiply(x, one), x);
  }
  EXPECT_EQ(multiply(Extended{}, one), Extended{});
}

// The quick route to the first eight digits must give exactly the digits and k of A.3 to A.7.
void expect_same_eight_digits(float value) {
  const Extended m = widen_single(value);
  if (is_zero(m)) return;
  const ScaledFraction f = scaled_fraction(m);
  const EightDigits quick = eight_digits(m);
  ASSERT_EQ(quick.digits, leading_digits(f, 100'000'000)) << std::hexfloat << value;
  ASSERT_EQ(quick.k, f.k) << std::hexfloat << value;
  ASSERT_EQ(leading_digits(f, 100'000'000), sixteen_digits(m).digits / 100'000'000);
}

TEST(EightDigits, QuickRouteAgreesWithTheSteps) {
  std::mt19937 random(99);
  for (int i = 0; i < 2'000'000; ++i) {
    const auto bits = static_cast<std::uint32_t>(random()) & 0x7FFFFFFFu;
    if ((bits & 0x7F800000u) == 0x7F800000u) continue;
    expect_same_eight_digits(std::bit_cast<float>(bits));
  }
  // Powers of ten and their neighbours, where the estimate and A.5 meet.
  float p = 1e-45f;
  for (int e = -45; e <= 38; ++e, p *= 10.0f) {
    for (float x = p, n = 0; n < 8; ++n, x = std::nextafter(x, 0.0f)) expect_same_eight_digits(x);
    for (float x = p, n = 0; n < 8;
         ++n, x = std::nextafter(x, std::numeric_limits<float>::infinity()))
      expect_same_eight_digits(x);
  }
  // Half-way points between seven-digit neighbours, and values a hair on either side.
  for (const float x : {1234568.5f, 0.1f, 0.3f, 0.7f, 59.98333f, 1439.983f, 3.4028235e38f}) {
    expect_same_eight_digits(x);
  }
}

}  // namespace
}  // namespace vornik
