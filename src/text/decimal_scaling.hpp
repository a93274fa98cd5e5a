#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "text/extended.hpp"
#include "text/number_scanner.hpp"
#include "text/powers_of_ten.hpp"

namespace vornik {

// D.9 to D.11 of parse_number.cpp as they stand, for the tests and the close calls: M (10^17 to
// 10^18 − 1) scaled by every rounded product that scale_by_power_of_ten forms.
double scale_decimal_by_steps(std::uint64_t significand, int scaling);

// M from its leading digits.
constexpr std::uint64_t padded_significand(std::uint64_t digits, int digit_count) noexcept {
  for (int i = digit_count; i < significant_digits; ++i) digits *= 10;
  return digits;
}

namespace detail {

// 10^n for n from the least scaling exponent to the greatest plus 17 (the padding of M), each
// within 6 × 2^-64 of the true power: the products of at most three table entries, rounded as
// scale_by_power_of_ten rounds them.
inline constexpr int greatest_decimal_power = greatest_scaling + significant_digits - 1;
using DecimalPowers = std::array<Extended, greatest_decimal_power - least_scaling + 1>;

constexpr DecimalPowers make_decimal_powers() {
  DecimalPowers powers{};
  for (int n = least_scaling; n <= greatest_decimal_power; ++n) {
    powers[static_cast<std::size_t>(n - least_scaling)] =
        scale_by_power_of_ten({std::uint64_t{1} << 63, 0}, n);
  }
  return powers;
}

extern const DecimalPowers decimal_powers;

}  // namespace detail

// How far, in units of the 64th significant bit, the rounded y of D.9 and the one exact
// product below can lie apart: each is within 6 × 2^-64 of M × 10^N (six roundings of at most
// 2^-64 each: three products and three entries), so 12 units, and 24 leaves room to spare.
inline constexpr std::uint64_t rounding_slack = 24;

// M × 10^N rounded to double precision as D.9 to D.11 define it: the rounded products of
// scale_by_power_of_ten, the overflow test, one rounding to double. M is given as its
// digit_count (1 to 18) leading digits, the rest of its 18 being zeros; N is from −346 to 314.
// Raises "Overflow" from 2^1024 × (1 − 2^-54) on.
inline double scale_decimal(std::uint64_t digits, int digit_count, int scaling) {
  // One exact product of M and a power within 6 × 2^-64 of 10^N. Where its 11 bits below the
  // double's 53 stay more than the slack away from the half-way pattern 0x400, the y of D.9
  // rounds the same way, to the same double; nearer to it, and outside the normal range,
  // scale_decimal_by_steps decides.
  // M × 10^N is the digits times 10^(N + 18 − digit_count).
  const Extended m = widen_whole(digits);
  const Extended power = detail::decimal_powers[static_cast<std::size_t>(
      scaling + significant_digits - digit_count - least_scaling)];
  const Product128 p = umul128(m.significand, power.significand);
  const std::uint64_t shift = ~p.high >> 63;
  const std::uint64_t top = (p.high << shift) | ((p.low >> 63) & shift);
  const std::int32_t exponent = m.exponent + power.exponent + 1 - static_cast<std::int32_t>(shift);
  const std::uint64_t below = top & 0x7FF;
  const bool near_half = below + rounding_slack >= 0x400 && below <= 0x400 + rounding_slack;
  if (near_half || exponent < -1022 || exponent > 1022) {
    return scale_decimal_by_steps(padded_significand(digits, digit_count), scaling);
  }
  // A normal double: round the 64 bits to 53, clear of the tie. Carrying into the next binade
  // carries into the exponent field too.
  const std::uint64_t kept = (top >> 11) + (below > 0x400 ? 1 : 0);
  const std::uint64_t bits = (static_cast<std::uint64_t>(exponent + 1022) << 52) + kept;
  return std::bit_cast<double>(bits);
}

}  // namespace vornik
