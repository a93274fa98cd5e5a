#pragma once

#include <array>
#include <cstdint>

#include "text/extended.hpp"
#include "text/powers_of_ten.hpp"
#include "text/wide_multiply.hpp"

namespace vornik {

// The steps A.1 to A.6 stand at the top of format_single.cpp, with their premises; the code
// below ties each premise to the constants it rests on.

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

// The estimate grows with E and t, so these are its bounds over every binary32 magnitude.
inline constexpr int least_estimate = estimate_decimal_exponent(extended_bias - 149, 128);
inline constexpr int greatest_estimate = estimate_decimal_exponent(extended_bias + 127, 255);

// 922 × 2^-64, the largest whole number of units of 2^-64 below half a unit in the 16th place of a
// value in [0.1, 1), which is 2^63 / 10^16 of them: adding it and truncating the digits rounds
// to 16 places, an exact half downwards.
inline constexpr std::uint64_t sixteen_place_nudge =
    (std::uint64_t{1} << 63) / 10'000'000'000'000'000;
static_assert(sixteen_place_nudge == 922);

// ---- The defining steps A.4′ to A.6′, which the close calls of A.5 take.

// A nonzero magnitude m on its way to decimal digits: m is about F / 2^72 × 10^k, with the
// 72-bit fraction F = high × 2^64 + low below 2^72 and the first decimal digit of F / 2^72
// never 0.
struct ScaledFraction {
  std::uint64_t high;
  std::uint64_t low;
  int k;
};

// A.5′ and the nudge of A.6′ on the y = m / 10^k of A.4′, exactly.
constexpr ScaledFraction nudged_fraction(Extended y, int k) noexcept {
  // A.5′: from 1 − 922 × 2^-64 upwards the estimate was one short.
  if (y.exponent >= 0 || (y.exponent == -1 && y.significand >= 0 - sixteen_place_nudge)) {
    ++k;
    y = multiply(y, power_of_ten_table.reciprocals[0]);
  }
  // F = (y + 922 × 2^-64) × 2^72. Here y lies in [0.09, 1) for every binary32 m, so its
  // exponent is −4 to −1 and the shift of 5 to 8 loses no bit; the sum stays below 2^72.
  const int shift = y.exponent + 9;
  std::uint64_t low = y.significand << shift;
  std::uint64_t high = y.significand >> (64 - shift);
  low += sixteen_place_nudge << 8;
  if (low < (sixteen_place_nudge << 8)) ++high;
  return {high, low, k};
}

// A.3, A.4′, A.5′ and the nudge of A.6′.
inline ScaledFraction scaled_fraction(Extended m) noexcept {
  const int k = estimate_decimal_exponent(m.exponent + extended_bias,
                                          static_cast<std::uint32_t>(m.significand >> 56));
  // y = m / 10^k lies in [0.1, 10), give or take the roundings.
  return nudged_fraction(scale_by_power_of_ten(m, -k), k);
}

// A.6′ for the first `count` digits: multiplying F by ten `count` times, each time taking
// the whole part as the next digit, yields the digits of floor(F × 10^count / 2^72), which one
// wide product gives at once. Precondition: power = 10^count with count ≤ 16, so that
// F × 10^count < 2^126 and the high word takes high × power without carrying out.
constexpr std::uint64_t leading_digits(const ScaledFraction& f, std::uint64_t power) noexcept {
  const Product128 p = umul128(f.low, power);
  return (p.high + f.high * power) >> 8;
}

// ---- The quick route, A.4 and A.5.

// The first 8 of the 16 digits, from 10^7 to 10^8 − 1, with the k after A.5: m is about
// digits × 10^(k − 8).
struct EightDigits {
  std::uint32_t digits;
  int k;
};

namespace detail {

// A.4's powers: 10^j for j = 9 − k over every estimate, each as scale_by_power_of_ten forms it.
inline constexpr int quick_least_power = 9 - greatest_estimate;
inline constexpr int quick_greatest_power = 9 - least_estimate;
inline constexpr int quick_power_magnitude =
    quick_greatest_power > -quick_least_power ? quick_greatest_power : -quick_least_power;
static_assert(quick_power_magnitude <= max_power_of_ten);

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

// A.4's premise: each quick power is within this many units of 2^-64 of its power (the unit
// tests check every one against exact integers).
inline constexpr int quick_power_error = scaling_error(detail::quick_power_magnitude);

// A.5's premise, the error of the defining steps in the same units: A.4′'s scaling by 10^-k and
// A.5′'s one product by the entry for 10^-1; A.6′ is exact.
inline constexpr int defining_error =
    scaling_error(greatest_estimate > -least_estimate ? greatest_estimate : -least_estimate) +
    2 * error_per_rounding;

// A.5's close calls: within 2^-31 of a whole number of the 8th digit, 2^33 units of 2^-64 of it.
inline constexpr int close_call_bits = 33;

// A.5's proof. In units of the 8th digit, with X = m / 10^k × 10^8 below 10^8 (k after A.5),
// the defining steps give floor(X × (1 + d) + n) and the quick route floor(X × (1 + q) + n − c),
// with n the nudge, |d| ≤ defining_error × 2^-64, |q| ≤ quick_power_error × 2^-64 and the cut
// c below 2^-64. The two lie less than 2^-31 apart, so where the quick one keeps 2^-31 away from
// a whole number, both floors agree. The same holds for A.5's test against 10^8.
static_assert(std::uint64_t{100'000'000} * (quick_power_error + defining_error) + 1 <
              (std::uint64_t{1} << close_call_bits));

// The nudge in units of 2^-64 of v, m × 10^(9 − k): v is y × 10^9.
inline constexpr std::uint64_t quick_nudge = sixteen_place_nudge * 1'000'000'000;

// A.5 on v = whole + fraction × 2^-64 (k from A.3): the eight digits and k, or a close call.
struct QuickDigits {
  std::uint32_t digits;
  int k;
  bool close_call;
};

constexpr QuickDigits quick_eight_digits(std::uint64_t whole, std::uint64_t fraction,
                                         int k) noexcept {
  // The estimate was one short once the nudged v reaches 10^9, where y reaches 1 − 922 × 2^-64.
  const std::uint64_t nudged = fraction + quick_nudge;
  const std::uint64_t nudged_whole = whole + (nudged < fraction ? 1 : 0);
  const bool short_by_one = nudged_whole >= 1'000'000'000;
  // Then two digits go instead of one, and the nudge is ten times as many units of v.
  const std::uint64_t step = short_by_one ? 10 * quick_nudge : quick_nudge;
  const std::uint64_t fraction_sum = fraction + step;
  const std::uint64_t sum = whole + (fraction_sum < fraction ? 1 : 0);

  const std::uint64_t tenth = sum / 10;
  const std::uint64_t hundredth = sum / 100;
  const std::uint64_t dropped = short_by_one ? sum - hundredth * 100 : sum - tenth * 10;
  const std::uint64_t last_dropped = short_by_one ? 99 : 9;
  // The 8th digit's fraction is (dropped + fraction_sum × 2^-64) / 10 or / 100; 2^-31 of it
  // is 10 or 100 times 2^33 units of 2^-64. Once k has grown the margin is wider, as the
  // defining steps may not have grown it: where v plus the nudge lies less than 10 × 2^33 past
  // 10^9, v plus ten nudges lies less than nine nudges more past 10^9, a whole number of the
  // new 8th digit. (Just short of 10^9, the margin before k grows holds that case.)
  constexpr std::uint64_t close_call = std::uint64_t{10} << close_call_bits;
  constexpr std::uint64_t grown_close_call = 9 * quick_nudge + close_call;
  static_assert(grown_close_call >= std::uint64_t{100} << close_call_bits);
  const std::uint64_t margin = short_by_one ? grown_close_call : close_call;
  const bool near_a_whole_number = (dropped == 0 && fraction_sum < margin) ||
                                   (dropped == last_dropped && fraction_sum > ~margin);
  return {static_cast<std::uint32_t>(short_by_one ? hundredth : tenth), short_by_one ? k + 1 : k,
          near_a_whole_number};
}

// A.3 to A.5: the digits and k of floor(F × 10^8 / 2^72) of scaled_fraction, by one exact
// product unless that is a close call.
inline EightDigits eight_digits(Extended m) noexcept {
  const int k = estimate_decimal_exponent(m.exponent + extended_bias,
                                          static_cast<std::uint32_t>(m.significand >> 56));
  const Extended power =
      detail::quick_powers[static_cast<std::size_t>(9 - k - detail::quick_least_power)];
  const Product128 p = umul128(m.significand, power.significand);
  // v = p × 2^-fraction_bits lies from 10^8 to 10^10, so fraction_bits lies in 93 to 101: a
  // whole part and 64 bits of fraction.
  const int fraction_bits = 126 - m.exponent - power.exponent;
  const int high_shift = fraction_bits - 64;
  const std::uint64_t whole = p.high >> high_shift;
  const std::uint64_t fraction = (p.high << (64 - high_shift)) | (p.low >> high_shift);
  const QuickDigits quick = quick_eight_digits(whole, fraction, k);
  if (quick.close_call) {
    // About one value in 10^9.
    const ScaledFraction f = scaled_fraction(m);
    return {static_cast<std::uint32_t>(leading_digits(f, 100'000'000)), f.k};
  }
  return {quick.digits, quick.k};
}

}  // namespace vornik
