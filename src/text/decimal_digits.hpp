#pragma once

#include <cstdint>

#include "text/extended.hpp"

namespace vornik {

// The estimate of the decimal exponent from the biased extended exponent E and the top 8 bits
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

// A nonzero magnitude m rounded to 16 significant decimal digits: m is about
// digits × 10^(k − 16), with digits from 10^15 to 10^16 − 1 (trailing zeros included).
struct SixteenDigits {
  std::uint64_t digits;
  int k;
};

// The estimate, the scaling into [0.1, 1), the nudge by 922 × 2^-64 and the 16 digits.
SixteenDigits sixteen_digits(Extended m) noexcept;

}  // namespace vornik
