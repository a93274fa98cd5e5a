#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "text/extended.hpp"
#include "text/number_scanner.hpp"
#include "text/powers_of_ten.hpp"

namespace vornik {

// The steps D.9 and D.10 stand at the top of parse_number.cpp, with their premises; the code
// below ties each premise to the constants it rests on.

// The defining steps D.9′ and D.10′, for the close calls of D.10 and the tests: M (10^17 to
// 10^18 − 1) scaled by every rounded product that scale_by_power_of_ten forms.
double scale_decimal_by_steps(std::uint64_t significand, int scaling);

// M from its leading digits.
constexpr std::uint64_t padded_significand(std::uint64_t digits, int digit_count) noexcept {
  for (int i = digit_count; i < significant_digits; ++i) digits *= 10;
  return digits;
}

namespace detail {

// D.9's powers: 10^n for n from the least scaling exponent to the greatest plus 17 (the padding
// of M), as scale_by_power_of_ten forms them.
inline constexpr int greatest_decimal_power = greatest_scaling + significant_digits - 1;
static_assert(-least_scaling <= max_power_of_ten && greatest_decimal_power <= max_power_of_ten);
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

// D.9's premise: each power is within this many units of 2^-64 of its power (the unit tests
// check every one against exact integers).
inline constexpr int decimal_power_error =
    scaling_error(-least_scaling > detail::greatest_decimal_power ? -least_scaling
                                                                  : detail::greatest_decimal_power);

// D.10's premise, the error of the defining steps in the same units: one scaling of an exact M.
inline constexpr int defining_scaling_error =
    scaling_error(-least_scaling > greatest_scaling ? -least_scaling : greatest_scaling);

// D.10's proof. The product of D.9 cut to 64 bits and the y of D.9′ lie within
// decimal_power_error + defining_scaling_error units of the 64th significant bit of M × 10^N
// (a relative error of 2^-64 is at most one unit there), and the cut adds less than one more.
// Where the product keeps more than this slack from the half-way pattern, the two round alike.
inline constexpr std::uint64_t rounding_slack = 24;
static_assert(rounding_slack > std::uint64_t{decimal_power_error + defining_scaling_error + 1});

// D.9 and D.10: M × 10^N rounded to double precision as the defining steps do it. M is given as
// its digit_count (1 to 18) leading digits, the rest of its 18 being zeros; N is from −346 to
// 314. Raises "Overflow" from 2^1024 × (1 − 2^-54) on.
inline double scale_decimal(std::uint64_t digits, int digit_count, int scaling) {
  // D.9: M × 10^N is the digits times 10^(N + 18 − digit_count).
  const Extended m = widen_whole(digits);
  const Extended power = detail::decimal_powers[static_cast<std::size_t>(
      scaling + significant_digits - digit_count - least_scaling)];
  const Product128 p = umul128(m.significand, power.significand);
  const std::uint64_t shift = ~p.high >> 63;
  const std::uint64_t top = (p.high << shift) | ((p.low >> 63) & shift);
  const std::int32_t exponent = m.exponent + power.exponent + 1 - static_cast<std::int32_t>(shift);
  const std::uint64_t below = top & 0x7FF;
  // D.10: near the half-way pattern, below the normal range and in the top binade, where the
  // overflow test lies, the defining steps decide.
  const bool near_half = below + rounding_slack >= 0x400 && below <= 0x400 + rounding_slack;
  if (near_half || exponent < -1022 || exponent > 1022) {
    return scale_decimal_by_steps(padded_significand(digits, digit_count), scaling);
  }
  // D.10: a normal double, the 64 bits rounded to 53, clear of the tie. Carrying into the next
  // binade carries into the exponent field too.
  const std::uint64_t kept = (top >> 11) + (below > 0x400 ? 1 : 0);
  const std::uint64_t bits = (static_cast<std::uint64_t>(exponent + 1022) << 52) + kept;
  return std::bit_cast<double>(bits);
}

}  // namespace vornik
