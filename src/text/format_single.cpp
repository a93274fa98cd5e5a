// The text of a single-precision value, in three steps. Step A works in extended precision: a
// 64-bit significand, each product rounded to nearest, ties to even. decimal_digits.hpp carries
// out A.3 to A.7 and ties their premises to their constants.
//
// A. Sixteen significant digits and a decimal exponent k.
//   A.1  Zero, either sign: the text is a blank and the lone digit 0.
//   A.2  Otherwise the sign is "-" for a negative value and a blank for a positive one. m is the
//        magnitude widened to extended precision (exactly), E its biased exponent there and t
//        the top 8 bits of its significand (128 to 255).
//   A.3  k = floor((19728 × E + 77 × floor(E / 256) + 154 × t − 323162868) / 65536), the
//        estimate of the decimal exponent: floor(log10 m) + 1 or one less, for every E and t of
//        a binary32 (the unit tests check each pair with exact integers), so k lies from −44 to
//        39, inside the table's ±383.
//   A.4  y = scale_by_power_of_ten(m, −k): at most two rounded products, as |k| < 64. y lies in
//        [0.1, 10), give or take the roundings.
//   A.5  If y ≥ 1 − 922 × 2^-64, k was one short: it grows by 1 and y becomes its rounded
//        product with the table's entry for 10^-1. Now y lies in [0.09, 1).
//   A.6  F = (y + 922 × 2^-64) × 2^72, exactly, a binary fraction of 72 bits: the exponent of y
//        is −4 to −1, so its 64 bits lie inside the 72, and F stays below 2^72 (for every
//        binary32, which the exhaustive sweep tries).
//   A.7  Sixteen times: F times 10, exactly; its whole part is the next digit and the rest goes
//        on. Together the digits are floor(F × 10^16 / 2^72), one product of 72 × 54 bits. The
//        first digit is never 0, so they lie from 10^15 to 10^16 − 1.
//   922 × 2^-64 is the largest whole number of 2^-64 below half a unit of the 16th place, 0.49982
//   of it, so A.6 and A.7 round y to 16 places and an exact half goes down.
//
// B. At most seven significant digits.
//   B.1  The first seven digits stay and e = k − 7; of the others only the 8th is looked at.
//        The sixteen keep their trailing zeros until B.3: where at most seven digits are left
//        without them, the 8th is a 0 that adds nothing.
//   B.2  An 8th digit of 5 or more adds one to the seven, halves away from zero; a carry through
//        seven 9s makes them 1000000 and e grows by 1.
//   B.3  Trailing zeros go, each adding 1 to e; a lone 0 stays. n digits are left, 1 to 7.
//
// C. Layout. p = e + n is the number of digits that stand before the point.
//   C.1  Fixed notation when e ≥ −7 and p ≤ 7; exponent notation otherwise.
//   C.2  Fixed, p ≤ 0: the sign, ".", −p zeros, the digits.
//   C.3  Fixed, 0 < p < n: the sign, the first p digits, ".", the other digits.
//   C.4  Fixed, p ≥ n: the sign, the digits, p − n zeros, no point.
//   C.5  Exponent: the sign, the first digit, when n > 1 "." and the other digits, then "E",
//        "+" or "-", and the magnitude of p − 1 in two digits, with a hundreds digit before
//        them from 100 on (no single-precision value gets there). It is never 0: such a value
//        takes fixed notation.
// The longest text, 13 characters, is a negative value in exponent notation with seven digits;
// a fixed one has at most 9: the sign, a point and seven places.

#include "text/format_single.hpp"

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "decimal_digits.hpp"
#include "extended.hpp"

namespace vornik {

Text format_single(float value) {
  const Extended m = widen_single(value);
  // A.1.
  if (is_zero(m)) return Text(std::string_view(" 0", 2));
  // A.2.
  const bool negative = (std::bit_cast<std::uint32_t>(value) >> 31) != 0;
  // A.3 to A.7.
  const ScaledFraction f = scaled_fraction(m);
  const std::uint64_t sixteen = leading_digits(f);

  // B.1 and B.2: the first eight of the sixteen, from 10^7 to 10^8 − 1.
  const std::uint64_t eight = sixteen / 100'000'000;
  auto kept = static_cast<std::uint32_t>((eight + 5) / 10);
  int e = f.k - 7;
  if (kept == 10'000'000) {
    kept = 1'000'000;
    ++e;
  }
  // B.3: kept has seven digits, from 10^6 to 10^7 − 1.
  char digits[7];
  for (int i = 6; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + kept % 10);
    kept /= 10;
  }
  int n = 7;
  while (n > 1 && digits[n - 1] == '0') {
    --n;
    ++e;
  }

  // At most 13 characters, 14 with the hundreds digit that C.5 never writes.
  char out[16];
  std::size_t length = 0;
  const auto put = [&](char c) { out[length++] = c; };
  const auto put_digits = [&](int from, int to) {
    for (int i = from; i < to; ++i) put(digits[i]);
  };
  put(negative ? '-' : ' ');
  const int p = e + n;
  if (e >= -7 && p <= 7) {  // C.1
    if (p <= 0) {           // C.2
      put('.');
      for (int i = 0; i < -p; ++i) put('0');
      put_digits(0, n);
    } else if (p < n) {  // C.3
      put_digits(0, p);
      put('.');
      put_digits(p, n);
    } else {  // C.4
      put_digits(0, n);
      for (int i = n; i < p; ++i) put('0');
    }
  } else {  // C.5
    put(digits[0]);
    if (n > 1) {
      put('.');
      put_digits(1, n);
    }
    put('E');
    put(p - 1 < 0 ? '-' : '+');
    const auto magnitude = static_cast<unsigned>(std::abs(p - 1));
    if (magnitude >= 100) put(static_cast<char>('0' + magnitude / 100));
    put(static_cast<char>('0' + magnitude / 10 % 10));
    put(static_cast<char>('0' + magnitude % 10));
  }
  return Text(std::string_view(out, length));
}

}  // namespace vornik
