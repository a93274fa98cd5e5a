#pragma once

#include <array>
#include <cstdint>

#include "text/extended.hpp"
#include "text/powers_of_ten.hpp"
#include "text/wide_multiply.hpp"

namespace vornik {

// A.3's estimate of the decimal exponent from the biased extended exponent E and the top 8 bits
// t of the significand (128 to 255): floor(log10 m) + 1 or one less for every m with that E and
// t, over the E of all nonzero binary32 magnitudes (16383 − 149 to 16383 + 127). The unit tests
// check that whole range against exact integer arithmetic.
constexpr int estimate_decimal_exponent(std::int32_t biased_exponent, std::uint32_t top_bits) {
  const std::int64_t e = biased_exponent;
  const std::int64_t numerator =
      19728 * e + 77 * (e / 256) + 154 * std::int64_t{top_bits} - 323162868;
  // An arithmetic shift: floor division by 2^16 also for the negative numerators of values
  // below 1.
  return static_cast<int>(numerator >> 16);
}

// A nonzero magnitude m on its way to decimal digits: m is about F / 2^72 × 10^k, with the
// 72-bit fraction F = high × 2^64 + low below 2^72 and the first decimal digit of F / 2^72
// never 0.
struct ScaledFraction {
  std::uint64_t high;
  std::uint64_t low;
  int k;
};

// 922 × 2^-64 is 0.49982 of a unit in the 16th decimal place of a value in [0.1, 1): adding it
// and truncating the digits rounds to 16 places, an exact half downwards.
inline constexpr std::uint64_t sixteen_place_nudge = 922;

// Steps A.3 to A.6 of format_single.cpp: the estimate, the scaling into [0.1, 1) and the nudge
// by 922 × 2^-64, exactly.
inline ScaledFraction scaled_fraction(Extended m) noexcept {
  // A.3: k is floor(log10 m) + 1 or one less.
  int k = estimate_decimal_exponent(m.exponent + extended_bias,
                                    static_cast<std::uint32_t>(m.significand >> 56));

  // A.4: y = m / 10^k lies in [0.1, 10), give or take the roundings.
  Extended y = scale_by_power_of_ten(m, -k);

  // A.5: from 1 − 922 × 2^-64 upwards the estimate was one short.
  if (y.exponent >= 0 || (y.exponent == -1 && y.significand >= 0 - sixteen_place_nudge)) {
    ++k;
    y = multiply(y, power_of_ten_table.reciprocals[0]);
  }

  // A.6: F = (y + 922 × 2^-64) × 2^72. Here y lies in [0.09, 1) for every binary32 m, so
  // its exponent is −4 to −1 and the shift of 5 to 8 loses no bit; the sum stays below 2^72.
  const int shift = y.exponent + 9;
  std::uint64_t low = y.significand << shift;
  std::uint64_t high = y.significand >> (64 - shift);
  low += sixteen_place_nudge << 8;
  if (low < (sixteen_place_nudge << 8)) ++high;
  return {high, low, k};
}

// A.7 for the first `count` digits: multiplying F by ten `count` times, each time taking
// the whole part as the next digit, yields the digits of floor(F × 10^count / 2^72), which one
// wide product gives at once. Precondition: power = 10^count with count ≤ 16, so that
// F × 10^count < 2^126 and the high word takes high × power without carrying out.
inline std::uint64_t leading_digits(const ScaledFraction& f, std::uint64_t power) noexcept {
  const Product128 p = umul128(f.low, power);
  return (p.high + f.high * power) >> 8;
}

// The 16 digits of A.7: from 10^15 to 10^16 − 1, trailing zeros included, with m about
// digits × 10^(k − 16).
struct SixteenDigits {
  std::uint64_t digits;
  int k;
};

inline SixteenDigits sixteen_digits(Extended m) noexcept {
  const ScaledFraction f = scaled_fraction(m);
  return {leading_digits(f, 10'000'000'000'000'000), f.k};
}

// The first 8 of the 16 digits of A.7, from 10^7 to 10^8 − 1, with the k of A.5: m is about
// digits × 10^(k − 8).
struct EightDigits {
  std::uint32_t digits;
  int k;
};

namespace detail {

// 10^j for the j that the quick route below needs (9 − k over every binary32 k), each within
// 4 × 2^-64 of the true power: products of at most two table entries, rounded twice.
inline constexpr int quick_least_power = -30;
inline constexpr int quick_greatest_power = 53;

constexpr std::array<Extended, quick_greatest_power - quick_least_power + 1> make_quick_powers() {
  std::array<Extended, quick_greatest_power - quick_least_power + 1> powers{};
  for (int j = quick_least_power; j <= quick_greatest_power; ++j) {
    powers[static_cast<std::size_t>(j - quick_least_power)] =
        scale_by_power_of_ten({std::uint64_t{1} << 63, 0}, j);
  }
  return powers;
}

inline constexpr auto quick_powers = make_quick_powers();

}  // namespace detail

// The same digits and k as floor(F × 10^8 / 2^72) of scaled_fraction, by a quicker route when
// that is certain. In units of the 8th digit, with X = m / 10^k × 10^8 exact (k after A.5,
// so X < 10^8): the y of A.4 and A.5 is m / 10^k times (1 + d), |d| ≤ 8 × 2^-64 (at most four
// rounded products of entries each within 2^-64), so A.6 and A.7 give floor(X + a) with
// a = 10^8 × (922 × 2^-64 + X / 10^8 × d), from 4.95e-9 to 5.05e-9. The quick route forms X
// from one exact product of m and a power within 4 × 2^-64 of 10^(9 − k), so to within 2.2e-11,
// adds 10^8 × 922 × 2^-64 (4.998e-9) and truncates. Both agree unless that sum lies within
// 6.6e-11 of a whole number; wherever it keeps 2^-31 (4.7e-10) away from one, the quick
// digits are certain, and the rest (about one value in 10^9) go by A.4 to A.7.
inline EightDigits eight_digits(Extended m) noexcept {
  const int k = estimate_decimal_exponent(m.exponent + extended_bias,
                                          static_cast<std::uint32_t>(m.significand >> 56));
  const Extended power =
      detail::quick_powers[static_cast<std::size_t>(9 - k - detail::quick_least_power)];
  const Product128 p = umul128(m.significand, power.significand);
  // m / 10^k × 10^9 = p × 2^-fraction_bits, from 10^8 to 10^10, so fraction_bits lies in
  // 93 to 101: a whole part and 64 bits of fraction.
  const int fraction_bits = 126 - m.exponent - power.exponent;
  const int high_shift = fraction_bits - 64;
  const std::uint64_t whole = p.high >> high_shift;
  const std::uint64_t fraction = (p.high << (64 - high_shift)) | (p.low >> high_shift);

  // The nudge of 10^8 × 922 × 2^-64 in the 8th digit's units is 922 × 10^9 units of 2^-64 of
  // the 9th digit, and ten times that when A.5 adds one to k and two digits go. A.5 does
  // so once the nudged value reaches 10^9 (where that is a close call, the margins below
  // send it by A.4 to A.7).
  constexpr std::uint64_t nudge = 922'000'000'000;
  const std::uint64_t nudged = fraction + nudge;
  const bool short_by_one = whole + (nudged < fraction ? 1 : 0) >= 1'000'000'000;
  const std::uint64_t step = short_by_one ? 10 * nudge : nudge;
  const std::uint64_t fraction_sum = fraction + step;
  const std::uint64_t sum = whole + (fraction_sum < fraction ? 1 : 0);

  const std::uint64_t tenth = sum / 10;
  const std::uint64_t hundredth = sum / 100;
  const std::uint64_t dropped = short_by_one ? sum - hundredth * 100 : sum - tenth * 10;
  const std::uint64_t last_dropped = short_by_one ? 99 : 9;
  // The 8th digit's fraction is (dropped + fraction_sum × 2^-64) / 10 or / 100; 2^-31 of it
  // is 10 or 100 times 2^33 units of 2^-64.
  const std::uint64_t margin = (short_by_one ? std::uint64_t{100} : std::uint64_t{10}) << 33;
  const bool near_a_whole_number = (dropped == 0 && fraction_sum < margin) ||
                                   (dropped == last_dropped && fraction_sum > ~margin);
  if (near_a_whole_number) {
    const ScaledFraction f = scaled_fraction(m);
    return {static_cast<std::uint32_t>(leading_digits(f, 100'000'000)), f.k};
  }
  return {static_cast<std::uint32_t>(short_by_one ? hundredth : tenth), short_by_one ? k + 1 : k};
}

}  // namespace vornik
