#pragma once

// The sixteen digits of the defining steps A.4′ to A.6′ of format_single.cpp: the program needs
// only the first eight, the tests compare the quick route with all of them.

#include <cstdint>

#include "text/decimal_digits.hpp"
#include "text/extended.hpp"

namespace vornik::testing {

// From 10^15 to 10^16 − 1, trailing zeros included, with m about digits × 10^(k − 16).
struct SixteenDigits {
  std::uint64_t digits;
  int k;
};

inline SixteenDigits sixteen_digits(Extended m) {
  const ScaledFraction f = scaled_fraction(m);
  return {leading_digits(f, 10'000'000'000'000'000), f.k};
}

}  // namespace vornik::testing
