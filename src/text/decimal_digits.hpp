#pragma once

#include <cstdint>

#include "extended.hpp"
#include "powers_of_ten.hpp"
#include "wide_multiply.hpp"

namespace vornik {

// Step A of format_single, A.3 to A.7, whose procedure stands at the top of format_single.cpp:
// a nonzero magnitude m to sixteen decimal digits and a decimal exponent k.

// A.3: floor(log10 m) + 1 or one less for every m with the biased extended exponent E and the
// top 8 bits t of the significand (128 to 255), over the E of all nonzero binary32 magnitudes
// (16383 − 149 to 16383 + 127). The unit tests check that whole range against exact integers.
constexpr int estimate_decimal_exponent(std::int32_t biased_exponent, std::uint32_t top_bits) {
  const std::int64_t e = biased_exponent;
  const std::int64_t numerator =
      19728 * e + 77 * (e / 256) + 154 * std::int64_t{top_bits} - 323162868;
  // An arithmetic shift: floor division by 2^16 also for the negative numerators of values
  // below 1.
  return static_cast<int>(numerator >> 16);
}

// The estimate grows with E and t, so these are its bounds over every binary32 magnitude.
inline constexpr int least_estimate = estimate_decimal_exponent(extended_bias - 149, 128);
inline constexpr int greatest_estimate = estimate_decimal_exponent(extended_bias + 127, 255);

// A.4 scales by 10^-k: every k lies in the table's range.
static_assert(-least_estimate <= max_power_of_ten && greatest_estimate <= max_power_of_ten);

// 922 × 2^-64, the largest whole number of units of 2^-64 below half a unit in the 16th place of
// a value in [0.1, 1), which is 2^63 / 10^16 of them: adding it and cutting the digits after the
// 16th rounds to 16 places, an exact half downwards.
inline constexpr std::uint64_t sixteen_place_nudge =
    (std::uint64_t{1} << 63) / 10'000'000'000'000'000;
static_assert(sixteen_place_nudge == 922);

// A nonzero magnitude m on its way to decimal digits: the 72-bit binary fraction
// F = high × 2^64 + low, below 2^72, with m about F / 2^72 × 10^k, and the first decimal digit of
// F / 2^72 never 0.
struct ScaledFraction {
  std::uint64_t high;
  std::uint64_t low;
  int k;
};

// A.5 and A.6 on y, the m / 10^k of A.4.
constexpr ScaledFraction nudged_fraction(Extended y, int k) noexcept {
  // A.5: from 1 − 922 × 2^-64 upwards the estimate was one short.
  if (y.exponent >= 0 || (y.exponent == -1 && y.significand >= 0 - sixteen_place_nudge)) {
    ++k;
    y = multiply(y, power_of_ten_table.reciprocals[0]);
  }
  // A.6: F = (y + 922 × 2^-64) × 2^72. y lies in [0.09, 1) for every binary32 m, so its exponent
  // is −4 to −1 and the shift of 5 to 8 loses no bit; the sum stays below 2^72.
  const int shift = y.exponent + 9;
  std::uint64_t low = y.significand << shift;
  std::uint64_t high = y.significand >> (64 - shift);
  low += sixteen_place_nudge << 8;
  if (low < (sixteen_place_nudge << 8)) ++high;
  return {high, low, k};
}

// A.3 to A.6.
constexpr ScaledFraction scaled_fraction(Extended m) noexcept {
  const int k = estimate_decimal_exponent(m.exponent + extended_bias,
                                          static_cast<std::uint32_t>(m.significand >> 56));
  return nudged_fraction(scale_by_power_of_ten(m, -k), k);
}

// 10^16: the digits that A.7 produces.
inline constexpr std::uint64_t sixteen_places = 10'000'000'000'000'000;

// A.7: multiplying F by ten sixteen times, each time taking the whole part as the next digit,
// yields the digits of floor(F × 10^16 / 2^72), which one wide product gives at once. The
// product's width: with high below 2^8, F × 10^16 / 2^64 stays below 257 × 10^16, inside the
// high word.
static_assert(sixteen_places <= ~std::uint64_t{0} / 257);
constexpr std::uint64_t leading_digits(const ScaledFraction& f) noexcept {
  const Product128 p = umul128(f.low, sixteen_places);
  return (p.high + f.high * sixteen_places) >> 8;
}

}  // namespace vornik
