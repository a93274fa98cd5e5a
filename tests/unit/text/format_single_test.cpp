#include "text/format_single.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "big_number.hpp"
#include "decimal_digits.hpp"
#include "extended.hpp"

namespace vornik {
namespace {

struct FormatCase {
  std::uint32_t bits;
  const char* text;
};

// Each row: the single-precision bits and the exact text.
constexpr FormatCase golden[] = {
    {0x00000000, " 0"},             // zero
    {0x80000000, " 0"},             // negative zero
    {0x3F000000, " .5"},            // one half
    {0x3F800000, " 1"},             // one
    {0x426FEEEF, " 59.98333"},      // minute count at 00:59:59
    {0x426FEEEE, " 59.98333"},      // 59.98333 read back
    {0x42760000, " 61.5"},          //
    {0x4434E000, " 723.5"},         // minute count at 12:03:30
    {0x43EE4800, " 476.5625"},      // seven digits exact, the last a 5 that must not round
    {0x44B3FF77, " 1439.983"},      // minute count at 23:59:59
    {0x44B3FF75, " 1439.983"},      // 1439.983 read back
    {0xC4AC5000, "-1378.5"},        //
    {0x3C888889, " 1.666667E-02"},  // minute count at 00:00:01
    {0x3C88889A, " .0166667"},      //
    {0x3DCCCCCD, " .1"},            // one tenth
    {0x3EAAAAAB, " .3333333"},      // one third
    {0x3F2AAAAB, " .6666667"},      // two thirds
    {0x4996B438, " 1234567"},       //
    {0x4996B444, " 1234569"},       // 1234568.5: a half goes away from zero
    {0xC996B444, "-1234569"},       //
    {0x4B3C614E, " 1.234568E+07"},  // 12345678
    {0x49742400, " 1000000"},       //
    {0x4B189680, " 1E+07"},         // ten million
    {0x4CBEBC1F, " 9.999999E+07"},  // 99999992
    {0x33D6BF95, " .0000001"},      // nearest to 1E-7
    {0x322BCC77, " 1E-08"},         // nearest to 1E-8: the carry runs through all seven digits
    {0xB727C5AC, "-.00001"},        // nearest to -0.00001
    {0x39800000, " 2.441406E-04"},  // 2^-12
    {0x7F7FFFFF, " 3.402823E+38"},  // largest finite single
    {0x00000001, " 1.401298E-45"},  // smallest positive subnormal
};

TEST(FormatSingle, GoldenTexts) {
  for (const FormatCase& c : golden) {
    EXPECT_EQ(std::string(format_single(std::bit_cast<float>(c.bits)).bytes()), c.text)
        << std::hex << c.bits;
  }
}

TEST(FormatSingle, LayoutAtTheEdgesOfFixedNotation) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {9999999.0f, " 9999999"},        // seven digits before the point
      {0.1234567f, " .1234567"},       // seven places after it
      {0.01234567f, " 1.234567E-02"},  // the seventh digit would stand eight places after it
      {0.0123456f, " .0123456"},       // six digits in the same places fit
      {1e-7f, " .0000001"},
      {1e-8f, " 1E-08"},
      {1e7f, " 1E+07"},
      {-1e-30f, "-1E-30"},
      {1.5e-30f, " 1.5E-30"},
      {-3.402823e38f, "-3.402823E+38"},  // the longest texts: 13 characters
      {-1.234567e-20f, "-1.234567E-20"},
      {100.0f, " 100"},
      {0.5e-7f, " 5E-08"},  // one digit, but eight places after the point
      {9.999999e-8f, " 9.999999E-08"},
      {9.9999999e-8f, " .0000001"},  // rounds up into fixed notation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(format_single(c.value).bytes()), c.text) << c.value;
  }
}

TEST(FormatSingle, InfinitiesAndNaNsGiveSomeTextWithoutFailing) {
  // They never reach the conversion; this only shows it stays well defined for them.
  for (const std::uint32_t bits : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFFFFFFFu}) {
    const Text t = format_single(std::bit_cast<float>(bits));
    EXPECT_GE(t.length(), 2u);
    EXPECT_LE(t.length(), 13u);
  }
}

// For all m = t × 2^(E − 16383 − 7) .. (t + 1) × 2^(E − 16383 − 7) (exclusive), the estimate k
// must satisfy 10^(k − 1) ≤ m < 10^(k + 1), so that k is floor(log10 m) + 1 or one less; over
// every biased exponent of a nonzero binary32 magnitude, subnormals included.
TEST(EstimateDecimalExponent, HoldsOverEveryExponentAndTopByteOfBinary32) {
  using testing::BigNumber;
  using testing::compare_scaled;
  int least = 0;
  int greatest = 0;
  for (std::int32_t e = extended_bias - 149; e <= extended_bias + 127; ++e) {
    for (std::uint32_t t = 128; t <= 255; ++t) {
      const int k = estimate_decimal_exponent(e, t);
      least = std::min(least, k);
      greatest = std::max(greatest, k);
      const int power = e - extended_bias - 7;
      EXPECT_GE(compare_scaled(BigNumber(t), power, BigNumber(1), k - 1), 0) << e << " " << t;
      EXPECT_LE(compare_scaled(BigNumber(t + 1), power, BigNumber(1), k + 1), 0) << e << " " << t;
    }
  }
  // The bounds that A.4 scales within.
  EXPECT_EQ(least, least_estimate);
  EXPECT_EQ(greatest, greatest_estimate);
  EXPECT_EQ(least_estimate, -44);
  EXPECT_EQ(greatest_estimate, 39);
}

// A.3 to A.7 on values whose sixteen digits are known.
TEST(SixteenDigits, RoundsToSixteenPlacesWithTheHalfGoingDown) {
  const struct {
    std::uint32_t bits;
    std::uint64_t digits;
    int k;
  } cases[] = {
      // Exact small values give their digits padded with zeros.
      {0x3F800000, 1'000'000'000'000'000, 1},  // 1
      {0x4996B444, 1'234'568'500'000'000, 7},  // 1234568.5
      // 2^-24 = 5.9604644775390625E-8 is scaled exactly, and its 17th digit is an exact half:
      // it goes.
      {0x33800000, 5'960'464'477'539'062, -7},
      // One third, 0.3333333432674407958984375: the rest beyond 16 places rounds up.
      {0x3EAAAAAB, 3'333'333'432'674'408, 0},
  };
  for (const auto& c : cases) {
    const ScaledFraction f = scaled_fraction(widen_single(std::bit_cast<float>(c.bits)));
    EXPECT_EQ(leading_digits(f), c.digits) << std::hex << c.bits;
    EXPECT_EQ(f.k, c.k) << std::hex << c.bits;
  }
}

}  // namespace
}  // namespace vornik
