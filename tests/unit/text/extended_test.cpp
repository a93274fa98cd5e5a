#include "extended.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "wide_multiply.hpp"

namespace vornik {
namespace {

// Exact: the magnitude of a binary64 value. The program reads no doubles; the tests widen them
// to check the rounding against the hardware's.
Extended widen_double(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value) & 0x7FFFFFFFFFFFFFFFu;
  const std::uint64_t field = bits >> 52;
  const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFu;
  if (field == 0) return widen_scaled(fraction, -1074);
  return widen_scaled(fraction | (std::uint64_t{1} << 52), static_cast<std::int32_t>(field) - 1075);
}

// The rounding that round_to_double makes, to the binary32 format, which the hardware can check
// from any double.
float round_to_single(Extended x) {
  return std::bit_cast<float>(
      static_cast<std::uint32_t>(detail::round_to_binary<24, -126, 127>(x)));
}

TEST(Umul128, KnownProducts) {
  struct Case {
    std::uint64_t a, b, high, low;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {1, 1, 0, 1},
      {0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFFEu, 1},
      {0xFFFFFFFFFFFFFFFFu, 2, 1, 0xFFFFFFFFFFFFFFFEu},
      {0x100000000u, 0x100000000u, 1, 0},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFE00000001u},
      {0x8000000000000000u, 0x8000000000000000u, 0x4000000000000000u, 0},
      {0x0123456789ABCDEFu, 0xFEDCBA9876543210u, 0x0121FA00AD77D742u, 0x2236D88FE5618CF0u},
  };
  for (const Case& c : cases) {
    // Both routes are held to the same table, which catches an error they share; the random
    // comparison below cannot show one.
    for (const Product128 p : {umul128(c.a, c.b), umul128_generic(c.a, c.b)}) {
      EXPECT_EQ(p.high, c.high) << std::hex << c.a << " " << c.b;
      EXPECT_EQ(p.low, c.low) << std::hex << c.a << " " << c.b;
    }
  }
}

TEST(Umul128, GenericRouteAgreesWithTheNativeOne) {
  std::mt19937_64 random(42);
  for (int i = 0; i < 100000; ++i) {
    // The random shift varies the operands' lengths; without it, values whose upper half is zero
    // would hardly occur.
    const std::uint64_t a = random() >> (random() % 64);
    const std::uint64_t b = random() >> (random() % 64);
    const Product128 fast = umul128(a, b);
    const Product128 generic = umul128_generic(a, b);
    ASSERT_EQ(fast.high, generic.high);
    ASSERT_EQ(fast.low, generic.low);
  }
}

TEST(Extended, WideningIsExact) {
  struct Case {
    float value;
    Extended expected;
  };
  // The sign is dropped, so -1.5 widens as 1.5 does. Subnormals are normalised: 0x007FFFFF is 23
  // one bits times 2^-149, so its top bit stands for 2^(22 − 149) = 2^-127.
  const Case cases[] = {
      {0.0f, {0, 0}},
      {-0.0f, {0, 0}},
      {1.0f, {0x8000000000000000u, 0}},
      {-1.5f, {0xC000000000000000u, 0}},
      {std::bit_cast<float>(0x00000001u), {0x8000000000000000u, -149}},
      {std::bit_cast<float>(0x007FFFFFu), {0xFFFFFE0000000000u, -127}},
      {std::bit_cast<float>(0x00800000u), {0x8000000000000000u, -126}},
      {std::bit_cast<float>(0x7F7FFFFFu), {0xFFFFFF0000000000u, 127}},
  };
  for (const Case& c : cases) EXPECT_EQ(widen_single(c.value), c.expected) << c.value;
  EXPECT_EQ(widen_whole(0), (Extended{0, 0}));
  // 10^18 − 1 lies between 2^59 and 2^60, so its 60 bits move up four places to set the top bit.
  EXPECT_EQ(widen_whole(999'999'999'999'999'999u), (Extended{0xDE0B6B3A763FFFF0u, 59}));
  EXPECT_EQ(widen_double(std::bit_cast<double>(std::uint64_t{1})),
            (Extended{0x8000000000000000u, -1074}));
}

TEST(Extended, MultiplyingByExactlyOneChangesNothing) {
  std::mt19937_64 random(3);
  const Extended one = {std::uint64_t{1} << 63, 0};
  for (int i = 0; i < 100000; ++i) {
    const Extended x = {random() | (std::uint64_t{1} << 63),
                        static_cast<int>(random() % 400) - 200};
    ASSERT_EQ(multiply(x, one), x);
  }
  EXPECT_EQ(multiply(Extended{}, one), Extended{});
}

TEST(Extended, MultiplyRoundsToNearestTiesToEven) {
  struct Case {
    Extended x, y, expected;
  };
  const Extended one = {0x8000000000000000u, 0};
  // 1.5 × 1.5 = 2.25 passes two, so the exponent gains one and the significand stands for 1.125.
  // In the two halves, counted in units of the last bit, 1.5 goes to 2 and 4.5 to 4.
  const Case cases[] = {
      // Exact.
      {one, one, one},
      {{0xC000000000000000u, 0}, {0xC000000000000000u, 0}, {0x9000000000000000u, 1}},
      // Below half: (2^63 + 1)^2 = 2^126 + 2^64 + 1.
      {{0x8000000000000001u, 0}, {0x8000000000000001u, 0}, {0x8000000000000002u, 0}},
      // Below half with the top bit already set: 3 × 2^62 × (2^64 − 1) leaves 2^62.
      {{0xC000000000000000u, 1}, {0xFFFFFFFFFFFFFFFFu, -1}, {0xBFFFFFFFFFFFFFFFu, 1}},
      // Exact halves: 3 × 2^62 × (2^63 + 1) rounds up to even, × (2^63 + 3) stays even.
      {{0xC000000000000000u, 0}, {0x8000000000000001u, 0}, {0xC000000000000002u, 0}},
      {{0xC000000000000000u, 0}, {0x8000000000000003u, 0}, {0xC000000000000004u, 0}},
      // The round-up that carries into a new binade.
      {{0xFFFFFFFFFFFFFFFFu, 0}, {0xFFFFFFFFFFFFFFFFu, 0}, {0xFFFFFFFFFFFFFFFEu, 1}},
      {{0, 0}, one, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(multiply(c.x, c.y), c.expected)
        << std::hex << c.x.significand << " * " << c.y.significand;
  }
}

#if defined(__x86_64__) && defined(__LDBL_MANT_DIG__) && __LDBL_MANT_DIG__ == 64
long double to_long_double(Extended x) {
  // Nothing is rounded here: the x87 mantissa holds all 64 bits, and the exponents used stay far
  // inside its range. The hardware operation that follows is therefore the only rounding.
  return std::ldexp(static_cast<long double>(x.significand), x.exponent - 63);
}

TEST(Extended, MultiplyAgreesWithTheX87) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 1000000; ++i) {
    const Extended x = {random() | 0x8000000000000000u, static_cast<int>(random() % 200) - 100};
    const Extended y = {random() | 0x8000000000000000u, static_cast<int>(random() % 200) - 100};
    const long double product = to_long_double(x) * to_long_double(y);
    int exponent = 0;
    const long double fraction = std::frexp(product, &exponent);
    // frexp gives a fraction from 0.5 up to 1, so 2^64 times it is a whole number with the top bit
    // set, and the exponent drops by one to match. A product of 1 comes as 0.5 and 1, which gives
    // 2^63 and 0.
    const Extended expected = {static_cast<std::uint64_t>(std::ldexp(fraction, 64)), exponent - 1};
    ASSERT_EQ(multiply(x, y), expected);
  }
}

TEST(Extended, RoundToDoubleAgreesWithTheX87) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 1000000; ++i) {
    // Exponents across the normal and subnormal range of double and beyond its bottom.
    Extended x = {random() | 0x8000000000000000u, static_cast<int>(random() % 2300) - 1200};
    // A normal double keeps 53 of the 64 bits and drops the low 11, the mask 0x7FF, whose half is
    // 0x400. Random bits alone would seldom give an exact value or a tie, so half of the rounds
    // force one.
    if (i % 4 == 0) x.significand &= ~std::uint64_t{0x7FF};                           // exact
    if (i % 4 == 1) x.significand = (x.significand & ~std::uint64_t{0x7FF}) | 0x400;  // tie
    // The draw reaches 1099, but values from 2^1024 on are left out; overflow through rounding is
    // covered by the edge table.
    if (x.exponent > 1023) continue;
    const double expected = static_cast<double>(to_long_double(x));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(round_to_double(x)),
              std::bit_cast<std::uint64_t>(expected))
        << std::hex << x.significand << " " << std::dec << x.exponent;
  }
}
#endif

TEST(Extended, RoundToDoubleEdges) {
  struct Case {
    Extended x;
    std::uint64_t bits;
  };
  // With 11 bits dropped, 0x400 is half a unit and stays at the even 0, 0xC00 is 1.5 units and
  // goes to 2, and 0x401 is just above half and goes to 1. At exponent 1023, 0xFFFFFFFFFFFFFC00 is
  // half a unit above the largest double, whose last bit is odd, so the tie goes up to infinity.
  const Case cases[] = {
      {{0, 0}, 0},
      {{0x8000000000000000u, 0}, 0x3FF0000000000000u},
      // Ties to even in the normal range.
      {{0x8000000000000400u, 0}, 0x3FF0000000000000u},
      {{0x8000000000000C00u, 0}, 0x3FF0000000000002u},
      {{0x8000000000000401u, 0}, 0x3FF0000000000001u},
      // The largest double and the last value below the overflow threshold.
      {{0xFFFFFFFFFFFFF800u, 1023}, 0x7FEFFFFFFFFFFFFFu},
      {{0xFFFFFFFFFFFFFBFFu, 1023}, 0x7FEFFFFFFFFFFFFFu},
      {{0xFFFFFFFFFFFFFC00u, 1023}, 0x7FF0000000000000u},
      // Subnormals: the least, half of it (ties to zero), just above half, and the carry from
      // the largest subnormal into the least normal value.
      {{0x8000000000000000u, -1074}, 1},
      {{0x8000000000000000u, -1075}, 0},
      {{0x8000000000000001u, -1075}, 1},
      {{0xC000000000000000u, -1075}, 1},
      {{0xC000000000000000u, -1074}, 2},
      {{0xFFFFFFFFFFFFFFFFu, -1023}, 0x0010000000000000u},
      {{0x8000000000000000u, -5000}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(round_to_double(c.x)), c.bits)
        << std::hex << c.x.significand << " " << std::dec << c.x.exponent;
  }
}

TEST(Extended, RoundToSingleAgreesWithTheConversionFromDouble) {
  // Widening a double is exact, so rounding that to single must match the hardware's one
  // rounding from double, across the normal and subnormal ranges, ties included.
  std::mt19937_64 random(5);
  for (int i = 0; i < 1000000; ++i) {
    std::uint64_t bits = random();
    const std::uint64_t field = 1023 - 160 + random() % 288;  // 2^-160 to 2^127
    // Keeps the random sign and fraction and replaces only the exponent field.
    bits = (bits & 0x800FFFFFFFFFFFFFu) | (field << 52);
    // A double has 52 fraction bits and a single 23, so the low 29 are dropped in the normal
    // range. Clearing them makes the value exact there, and 0x10000000 alone makes it a tie.
    if (i % 3 == 0) bits &= ~std::uint64_t{0x1FFFFFFF};
    if (i % 3 == 1) bits = (bits & ~std::uint64_t{0x1FFFFFFF}) | 0x10000000;
    const double d = std::bit_cast<double>(bits);
    // An Extended has no sign, so the hardware's result is compared without its own.
    const float expected = std::fabs(static_cast<float>(d));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(round_to_single(widen_double(d))),
              std::bit_cast<std::uint32_t>(expected))
        << std::hexfloat << d;
  }
  // A single keeps the top 24 bits, so half a unit is 0x8000000000: one less stays at the largest
  // single, and the exact half on the next line ties to even, up to infinity.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(round_to_single({0xFFFFFF7FFFFFFFFFu, 127})), 0x7F7FFFFFu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(round_to_single({0xFFFFFF8000000000u, 127})), 0x7F800000u);
}

}  // namespace
}  // namespace vornik
