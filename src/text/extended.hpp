#pragma once

#include <bit>
#include <cstdint>

#include "wide_multiply.hpp"

namespace vornik {

// A nonnegative value in the double-extended format: significand × 2^(exponent − 63), the top
// bit of a nonzero significand set, so that exponent is the power of two of that top bit. Zero
// has significand 0. The conversions carry the sign apart.
//
// The exponent is held wider than the format's 15 bits. Every value the conversions form lies
// between about 2^-1300 and 2^1300, far inside the format's range, so the format's own overflow
// and subnormals never arise and are not modelled.
struct Extended {
  std::uint64_t significand = 0;
  std::int32_t exponent = 0;

  friend constexpr bool operator==(const Extended&, const Extended&) = default;
};

// The exponent bias of the double-extended format.
inline constexpr std::int32_t extended_bias = 16383;

constexpr bool is_zero(Extended x) noexcept {
  return x.significand == 0;
}

// x < y for values in normal form.
constexpr bool less_than(Extended x, Extended y) noexcept {
  if (is_zero(x) || is_zero(y)) return is_zero(x) && !is_zero(y);
  if (x.exponent != y.exponent) return x.exponent < y.exponent;
  return x.significand < y.significand;
}

// Exact: any 64-bit whole number, so also every decimal whole number below 10^18.
constexpr Extended widen_whole(std::uint64_t n) noexcept {
  if (n == 0) return {};
  const int shift = std::countl_zero(n);
  return {n << shift, 63 - shift};
}

// Exact: n × 2^power.
constexpr Extended widen_scaled(std::uint64_t n, std::int32_t power) noexcept {
  Extended x = widen_whole(n);
  if (!is_zero(x)) x.exponent += power;
  return x;
}

// Exact: the magnitude of a binary32 value. Subnormals are normalised; an infinity or a NaN
// gives a value of exponent 128, which no caller passes.
constexpr Extended widen_single(float value) noexcept {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFFu;
  const std::uint32_t field = bits >> 23;
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  // A normal value has the hidden bit; a subnormal one is fraction × 2^-149.
  const std::uint32_t significand = field != 0 ? (fraction | 0x800000u) : fraction;
  return widen_scaled(significand, field != 0 ? static_cast<std::int32_t>(field) - 150 : -149);
}

// x × y rounded to a 64-bit significand, to nearest with ties to even. The rounding takes no
// branch on the data, as the conversions meet every rounding case about equally often; the one
// branch, for a zero factor, is never taken by the conversions, which scale nonzero values.
constexpr Extended multiply(Extended x, Extended y) noexcept {
  // Both significands lie in [2^63, 2^64), so the product lies in [2^126, 2^128); a zero
  // factor gives a zero product whatever the exponent says.
  const Product128 p = umul128(x.significand, y.significand);
  // Shift left by one when bit 127 is clear, so that the top bit of high is set.
  const std::uint64_t shift = ~p.high >> 63;
  const std::uint64_t high = (p.high << shift) | ((p.low >> 63) & shift);
  const std::uint64_t low = p.low << shift;
  // Round half to even on the 64 bits that go.
  const std::uint64_t half_bit = low >> 63;
  const std::uint64_t sticky = (low << 1) != 0 ? 1 : 0;
  const std::uint64_t rounded = high + (half_bit & (sticky | (high & 1)));
  // Rounding up from 2^64 − 1 carries into a new binade: significand 2^63, exponent + 1.
  const std::uint64_t carry = rounded < high ? 1 : 0;
  const std::int32_t exponent = x.exponent + y.exponent + 1 - static_cast<std::int32_t>(shift) +
                                static_cast<std::int32_t>(carry);
  if (p.high == 0) return {};  // only when a factor is zero
  return {rounded | (carry << 63), exponent};
}

namespace detail {

// x rounded to a binary format of `precision` significand bits whose least normal exponent is
// `least_exponent` and whose greatest is `greatest_exponent`, as the bits of that format without
// the sign (the exponent field follows the precision − 1 fraction bits).
template <int precision, int least_exponent, int greatest_exponent>
constexpr std::uint64_t round_to_binary(Extended x) noexcept {
  if (is_zero(x)) return 0;
  constexpr std::uint64_t infinity = std::uint64_t{greatest_exponent - least_exponent + 2}
                                     << (precision - 1);
  if (x.exponent > greatest_exponent) return infinity;
  // The result is r × 2^quantum with quantum the exponent of the last place kept; below the
  // normal range that place stays at the subnormal quantum and fewer bits are kept.
  const int below_normal = x.exponent < least_exponent ? least_exponent - x.exponent : 0;
  const int shift = 64 - precision + below_normal;  // at least 11
  std::uint64_t r = 0;
  if (shift < 64) {
    const std::uint64_t rest = x.significand & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    r = x.significand >> shift;
    if (rest > half || (rest == half && (r & 1) != 0)) ++r;
  } else if (shift == 64) {
    // The value lies in [quantum / 2, quantum): an exact half goes to the even zero.
    r = x.significand > (std::uint64_t{1} << 63) ? 1 : 0;
  }
  // With quantum = x.exponent − precision + 1 (or the subnormal one), the biased exponent field
  // is quantum − least_quantum, and adding r carries into it when rounding reaches the next
  // binade (also from the largest subnormal into the least normal value).
  const int quantum = x.exponent - (precision - 1) + below_normal;
  constexpr int least_quantum = least_exponent - (precision - 1);
  const std::uint64_t bits =
      (static_cast<std::uint64_t>(quantum - least_quantum) << (precision - 1)) + r;
  return bits > infinity ? infinity : bits;
}

}  // namespace detail

// The nearest binary64 value, ties to even, subnormals and zero below the normal range. A value
// of 2^1024 × (1 − 2^-54) or more gives infinity; callers test for that first.
double round_to_double(Extended x) noexcept;

}  // namespace vornik
