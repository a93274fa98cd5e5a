#include "powers_of_ten.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "big_number.hpp"

namespace vornik {
namespace {

using testing::BigNumber;
using testing::compare_scaled;

// The exponent of each table entry, in index order: 1 to 7, 8 to 56 by 8, 64 to 320 by 64.
constexpr std::array<int, 19> power_of_ten_table_exponents = {
    1, 2, 3, 4, 5, 6, 7, 8, 16, 24, 32, 40, 48, 56, 64, 128, 192, 256, 320};

// value = significand × 2^(exponent − 63) is the nearest extended value to 10^power when
// 10^power lies strictly between the midpoints to its neighbours, (2s ∓ 1) × 2^(exponent − 64);
// ties cannot occur, since no power of ten other than 1 is a power of two.
void expect_nearest(Extended entry, int power) {
  SCOPED_TRACE(power);
  ASSERT_EQ(entry.significand >> 63, 1u) << "not normalised";
  const BigNumber twice = BigNumber(entry.significand).shift_left(1);
  const BigNumber below = BigNumber(twice).subtract(1);
  const BigNumber above = BigNumber(twice).add(1);
  EXPECT_LT(compare_scaled(below, entry.exponent - 64, BigNumber(1), power), 0);
  EXPECT_GT(compare_scaled(above, entry.exponent - 64, BigNumber(1), power), 0);
  const bool exact =
      compare_scaled(BigNumber(entry.significand), entry.exponent - 63, BigNumber(1), power) == 0;
  EXPECT_EQ(exact, power >= 1 && power <= 24);
}

TEST(PowerOfTenTable, EveryEntryIsTheNearestExtendedValue) {
  for (std::size_t i = 0; i < power_of_ten_table_exponents.size(); ++i) {
    expect_nearest(power_of_ten_table.powers[i], power_of_ten_table_exponents[i]);
    expect_nearest(power_of_ten_table.reciprocals[i], -power_of_ten_table_exponents[i]);
  }
}

TEST(PowerOfTenTable, EntriesFollowTheOctalPlaces) {
  for (int d = 1; d <= 7; ++d) {
    EXPECT_EQ(power_of_ten_table_exponents[static_cast<std::size_t>(d - 1)], d);
    EXPECT_EQ(power_of_ten_table_exponents[static_cast<std::size_t>(6 + d)], 8 * d);
  }
  for (int d = 1; d <= 5; ++d) {
    EXPECT_EQ(power_of_ten_table_exponents[static_cast<std::size_t>(13 + d)], 64 * d);
  }
  EXPECT_EQ(max_power_of_ten, 5 * 64 + 7 * 8 + 7);
}

#if defined(__x86_64__) && defined(__LDBL_MANT_DIG__) && __LDBL_MANT_DIG__ == 64
Extended from_long_double(long double x) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, &x, 10);
  Extended e;
  std::memcpy(&e.significand, bytes, 8);
  std::uint16_t biased = 0;
  std::memcpy(&biased, bytes + 8, 2);
  e.exponent = static_cast<std::int32_t>(biased & 0x7FFF) - extended_bias;
  return e;
}

TEST(PowerOfTenTable, EveryEntryMatchesTheCompilersLongDoubleLiteral) {
  const long double powers[] = {1e1L,  1e2L,   1e3L,   1e4L,   1e5L,  1e6L,  1e7L,
                                1e8L,  1e16L,  1e24L,  1e32L,  1e40L, 1e48L, 1e56L,
                                1e64L, 1e128L, 1e192L, 1e256L, 1e320L};
  const long double reciprocals[] = {1e-1L,  1e-2L,   1e-3L,   1e-4L,   1e-5L,  1e-6L,  1e-7L,
                                     1e-8L,  1e-16L,  1e-24L,  1e-32L,  1e-40L, 1e-48L, 1e-56L,
                                     1e-64L, 1e-128L, 1e-192L, 1e-256L, 1e-320L};
  for (std::size_t i = 0; i < 19; ++i) {
    EXPECT_EQ(power_of_ten_table.powers[i], from_long_double(powers[i])) << i;
    EXPECT_EQ(power_of_ten_table.reciprocals[i], from_long_double(reciprocals[i])) << i;
  }
}
#endif

TEST(ScaleByPowerOfTen, ZeroLeavesTheValueUnchanged) {
  const Extended x = {0x9E3779B97F4A7C15u, -7};
  EXPECT_EQ(scale_by_power_of_ten(x, 0), x);
}

// Each expected value is worked out with exact rationals: x times the power of ten nearest to
// 10^(d × 8^place) (or its reciprocal) for each nonzero octal digit d of |n|, lowest place
// first, rounded to a 64-bit significand, ties to even, after each product.
TEST(ScaleByPowerOfTen, RoundsOneProductPerNonzeroOctalDigitLowestFirst) {
  const Extended x = {0xB17217F7D1CF79ABu, 2};
  const struct {
    int n;
    Extended expected;
  } cases[] = {
      {1, {0xDDCE9DF5C6435816u, 5}},      {-1, {0x8DF4DFF974A5FAEFu, -1}},
      {7, {0xD3881F9C7788116Du, 25}},     {-7, {0x94DA2B534421FE10u, -21}},
      {8, {0x843513C1CAB50AE4u, 29}},     {-8, {0xEE29DEEBA036634Du, -25}},
      {9, {0xA54258B23D624D9Du, 32}},     {-9, {0xBE87E5894CF84F71u, -28}},
      {64, {0x86CBB95524EA004Cu, 215}},   {-64, {0xE997134494E43037u, -211}},
      {383, {0xDA3A6DA97668BB4Cu, 1274}}, {-383, {0x9048DA0BDFF8CF23u, -1270}},
      {0301, {0xC276AB18DFBBE2DBu, 643}}, {-0301, {0xA1EAC55BBD4C566Fu, -639}},
      {0210, {0x98955BF6D5DB4C38u, 454}}, {-0210, {0xCE5BE909B5B59E61u, -450}},
  };
  for (const auto& c : cases) EXPECT_EQ(scale_by_power_of_ten(x, c.n), c.expected) << c.n;
}

TEST(ScaleByPowerOfTen, ExactPowersStayExact) {
  // 7 × 10^17 needs the products 10^1 and 10^16, both exact, and stays below 2^64.
  EXPECT_EQ(scale_by_power_of_ten(widen_whole(7), 17), widen_whole(700'000'000'000'000'000u));
  EXPECT_EQ(scale_by_power_of_ten(widen_whole(1), 19), widen_whole(10'000'000'000'000'000'000u));
}

}  // namespace
}  // namespace vornik
