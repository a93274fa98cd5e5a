#include "text/decimal_digits.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "big_number.hpp"
#include "sixteen_digits.hpp"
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

TEST(QuickPowers, EachWithinTheirErrorOfTheTruePower) {
  // A.4's premise, in units of 2^-64: four, for the powers of at most two table entries; and
  // A.5's six for the defining steps, whose scaling takes at most two entries too, and one
  // more product.
  EXPECT_EQ(quick_power_error, 4);
  EXPECT_EQ(defining_error, 6);
  for (int j = detail::quick_least_power; j <= detail::quick_greatest_power; ++j) {
    const Extended p =
        detail::quick_powers[static_cast<std::size_t>(j - detail::quick_least_power)];
    // |s × 2^(e − 63) − 10^j| ≤ error × 2^-64 × 10^j, that is (2^64 − error) × 10^j ≤
    // s × 2^(e + 1) ≤ (2^64 + error) × 10^j.
    const auto error = static_cast<std::uint32_t>(quick_power_error);
    const BigNumber low = BigNumber(std::uint64_t{1} << 63).multiply(2).subtract(error);
    const BigNumber high = BigNumber(std::uint64_t{1} << 63).multiply(2).add(error);
    EXPECT_GE(compare_scaled(BigNumber(p.significand), p.exponent + 1, low, j), 0) << j;
    EXPECT_LE(compare_scaled(BigNumber(p.significand), p.exponent + 1, high, j), 0) << j;
  }
}

// A.5 on chosen products v = whole + fraction × 2^-64, with k = 0. The nudge is 922 × 10^9 units
// of 2^-64 of v, and the close calls lie within 2^-31 of a whole number of the 8th digit: 10 × 2^33
// units of v. Once k has grown they lie within nine nudges more, which takes in where v plus the
// nudge lies less than 10 × 2^33 past 10^9. Each row lies one unit on either side of a margin, or
// where a nudge or the bound decides; the digits of a close call do not count.
constexpr std::uint64_t nudge = 922'000'000'000;
constexpr std::uint64_t margin = std::uint64_t{10} << 33;
constexpr std::uint64_t grown_margin = 9 * nudge + margin;
constexpr std::uint64_t half = std::uint64_t{1} << 63;

struct QuickCase {
  std::uint64_t whole;
  std::uint64_t fraction;
  std::uint32_t digits;
  int k;
  bool close_call;
};

constexpr QuickCase quick_cases[] = {
    {123456781, half, 12345678, 0, false},
    // v plus the nudge just above 123456780 and just below 123456790.
    {123456779, 0 - nudge + margin - 1, 12345678, 0, true},
    {123456779, 0 - nudge + margin + 1, 12345678, 0, false},
    {123456789, 0 - nudge - margin - 1, 12345678, 0, false},
    {123456789, 0 - nudge - margin + 1, 12345678, 0, true},
    // v is 3 × 10^-8 short of 123456790: the nudge of 5 × 10^-8 carries it over, clear of the
    // margin.
    {123456789, 0 - std::uint64_t{553'402'322'211}, 12345679, 0, false},
    // k one short: two digits go.
    {1234567900, half, 12345679, 1, false},
    // Ten nudges on either side of the wider margin once k has grown, above 1234567900 and
    // below 1234568000.
    {1234567899, 0 - 10 * nudge + grown_margin - 1, 12345679, 1, true},
    {1234567899, 0 - 10 * nudge + grown_margin + 1, 12345679, 1, false},
    {1234567999, 0 - 10 * nudge - grown_margin - 1, 12345679, 1, false},
    {1234567999, 0 - 10 * nudge - grown_margin + 1, 12345679, 1, true},
    // v plus the nudge just past 10^9, where k grows, and just short of it.
    {999999999, 0 - nudge + margin - 1, 10000000, 1, true},
    {999999999, 0 - nudge + margin + 1, 10000000, 1, false},
    {999999999, 0 - nudge - margin - 1, 99999999, 0, false},
    {999999999, 0 - nudge - margin + 1, 99999999, 0, true},
    {999999999, half, 99999999, 0, false},
    {1000000000, half, 10000000, 1, false},
};

TEST(QuickEightDigits, MarginsNudgesAndTheBound) {
  for (const QuickCase& c : quick_cases) {
    const QuickDigits quick = quick_eight_digits(c.whole, c.fraction, 0);
    EXPECT_EQ(quick.close_call, c.close_call) << c.whole << " " << std::hex << c.fraction;
    if (c.close_call) continue;
    EXPECT_EQ(quick.digits, c.digits) << c.whole << " " << std::hex << c.fraction;
    EXPECT_EQ(quick.k, c.k) << c.whole << " " << std::hex << c.fraction;
  }
}

#if defined(__SIZEOF_INT128__)
__extension__ using u128 = unsigned __int128;

// The digits and k of A.5 for a v known exactly, in units of 2^-64, as the defining steps take
// them: k grows once v plus the nudge reaches 10^9.
EightDigits exact_eight_digits(u128 v) {
  constexpr u128 unit = u128{1} << 64;
  const bool grows = v + nudge >= 1'000'000'000 * unit;
  const u128 sum = v + (grows ? 10 * nudge : nudge);
  return {static_cast<std::uint32_t>(sum / ((grows ? 100 : 10) * unit)), grows ? 1 : 0};
}

// A.5's proof: wherever the quick route is sure, every v within the error budget of the one it
// was given has the same digits and k. The budget: v × (quick_power_error + defining_error) ×
// 2^-64 and the cut, counted generously.
TEST(QuickEightDigits, SureOnlyWhereTheWholeBudgetAgrees) {
  std::mt19937_64 random(23);
  std::vector<QuickCase> cases(std::begin(quick_cases), std::end(quick_cases));
  for (int i = 0; i < 200'000; ++i) {
    // Near the edges of the margins, the nudges and the bound.
    const std::uint64_t whole =
        i % 4 == 0 ? 999'999'990 + random() % 20 : 100'000'000 + random() % 9'900'000'000;
    const std::uint64_t offsets[] = {0 - nudge, 0 - 10 * nudge, 0};
    const std::uint64_t fraction = offsets[random() % 3] + random() % (400 * margin) - 200 * margin;
    cases.push_back({whole, fraction, 0, 0, false});
  }
  for (const QuickCase& c : cases) {
    const QuickDigits quick = quick_eight_digits(c.whole, c.fraction, 0);
    if (quick.close_call) continue;
    const u128 v = (u128{c.whole} << 64) | c.fraction;
    const u128 budget = u128{c.whole + 1} * (quick_power_error + defining_error) + 2;
    for (const u128 edge : {v - budget, v + budget}) {
      const EightDigits exact = exact_eight_digits(edge);
      ASSERT_EQ(quick.digits, exact.digits) << c.whole << " " << std::hex << c.fraction;
      ASSERT_EQ(quick.k, exact.k) << c.whole << " " << std::hex << c.fraction;
    }
  }
}
#endif

// A.5′ from y on either side of 1 − 922 × 2^-64.
TEST(NudgedFraction, TheEstimateGrowsFromJustBelowOne) {
  const ScaledFraction grown = nudged_fraction({0 - std::uint64_t{922}, -1}, 0);
  EXPECT_EQ(grown.k, 1);
  EXPECT_EQ(leading_digits(grown, 100'000'000), 10'000'000u);
  const ScaledFraction kept = nudged_fraction({0 - std::uint64_t{923}, -1}, 0);
  EXPECT_EQ(kept.k, 0);
  // (1 − 923 × 2^-64) + 922 × 2^-64 is 1 − 2^-64.
  EXPECT_EQ(kept.high, 0xFFu);
  EXPECT_EQ(kept.low, 0xFFFFFFFFFFFFFF00u);
  EXPECT_EQ(leading_digits(kept, 100'000'000), 99'999'999u);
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

// The quick route to the first eight digits must give exactly the digits and k of the defining
// steps A.4′ to A.6′.
void expect_same_eight_digits(float value) {
  const Extended m = widen_single(value);
  if (is_zero(m)) return;
  const ScaledFraction f = scaled_fraction(m);
  const EightDigits quick = eight_digits(m);
  ASSERT_EQ(quick.digits, leading_digits(f, 100'000'000)) << std::hexfloat << value;
  ASSERT_EQ(quick.k, f.k) << std::hexfloat << value;
  ASSERT_EQ(leading_digits(f, 100'000'000), testing::sixteen_digits(m).digits / 100'000'000);
}

TEST(EightDigits, QuickRouteAgreesWithTheSteps) {
  std::mt19937 random(99);
  for (int i = 0; i < 2'000'000; ++i) {
    const auto bits = static_cast<std::uint32_t>(random()) & 0x7FFFFFFFu;
    if ((bits & 0x7F800000u) == 0x7F800000u) continue;
    expect_same_eight_digits(std::bit_cast<float>(bits));
  }
  // Powers of ten and their neighbours, where the estimate and A.5′ meet.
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
