#pragma once

#include <array>
#include <cstdint>

#include "text/extended.hpp"
#include "text/number_scanner.hpp"
#include "text/powers_of_ten.hpp"

namespace vornik {

// M × 10^N rounded to double precision the way the reading defines it: the rounded products of
// scale_by_power_of_ten, the overflow test, one rounding to double. M is given as its
// digit_count (1 to 18) leading digits, the rest of its 18 being zeros; N is from −346 to 314.
// Raises "Overflow" from 2^1024 × (1 − 2^-54) on.
double scale_decimal(std::uint64_t digits, int digit_count, int scaling);

// The defining route alone, for the tests: M (10^17 to 10^18 − 1) scaled by every rounded
// product that the steps form.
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

}  // namespace vornik
