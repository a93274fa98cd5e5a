// How a text is read as a number, and how every caller stores the reading in single
// precision, in six parts. number_scanner.cpp finds the number's parts in one pass over the text
// (W, D.1 to D.8, R.1 to R.4); this file gives them their value.
//
// W. Where the number stands.
//   W.1  Spaces, tabs and line feeds at the start are passed over; carriage returns are not.
//   W.2  An "&" next begins a radix literal (R); anything else begins a decimal number (D).
//   W.3  The number is read from at most 255 characters, counted from its first one or, for a
//        radix literal, from the one after its prefix. Their end, like the end of the text,
//        ends the number.
//   W.4  Small letters are read as the capitals.
//
// D. A decimal number, into its parts.
//   D.1  Spaces, tabs, carriage returns and line feeds are ignored wherever they stand in it:
//        "1 2 3" is 123 and "  -  5" is −5.
//   D.2  A sign, "+" or "-", may come first.
//   D.3  Digits with at most one point. A second point ends the number: it is taken when no
//        digit came before it, and left otherwise.
//   D.4  An exponent may follow: "E" or "D", a sign "+" or "-", digits. The letter is taken
//        even without digits after it (the exponent is then 0); the exponent's value stops
//        growing at 32767.
//   D.5  The number ends at the first character that fits none of these.
//   D.6  Without a digit other than 0 in D.3 the result is +0, whatever the sign and exponent.
//   D.7  Otherwise the first 18 significant digits, padded with zeros to 18, are the whole
//        number M, from 10^17 to 10^18 − 1: below 2^64, so exact in extended precision. The
//        digits after them are dropped, not rounded, but still move the point.
//   D.8  P is the place of the point counted from the first significant digit: the number of
//        digits from that digit up to the point (or to the end of the digits), or, when the
//        digit stands after the point, minus the number of zeros between them. With X the
//        exponent, N = P + X − 18, limited to −346 to 314: beyond those limits every M
//        underflows to zero or overflows all the same. |P| ≤ 255 and |X| ≤ 32767, so the sum
//        cannot overflow.
//
// V. The value of a decimal number, in extended precision (a 64-bit significand, each product
//    rounded to nearest, ties to even).
//   V.1  y = scale_by_power_of_ten(M, N): at most three rounded products, as |N| ≤ 346 lies
//        inside the table's ±383.
//   V.2  From 2^1024 × (1 − 2^-54) on, where y would round to infinity: "Overflow".
//   V.3  Otherwise y rounded to double precision, ties to even; below the normal range it
//        becomes subnormal or zero without an error.
//   V.4  A "-" in D.2 makes the result negative, also a zero from V.3 (never the +0 of D.6).
//
// R. A radix literal.
//   R.1  After the "&", an "H" makes it hexadecimal (0 to 9, A to F) and an "O" octal (0 to 7);
//        any other character makes it octal and is its first. Nothing is passed over between.
//   R.2  No blank is ignored: a sign "+" or "-" may come, then digits of the radix up to the
//        first character that is none.
//   R.3  The digits form an unsigned 32-bit number, which a "-" negates modulo 2^32.
//   R.4  Without any digit the result is 0.
//   R.5  With the upper 16 bits zero and no "&" after the literal, the lower 16 bits are read
//        as a signed 16-bit number (&HFFFF is −1); otherwise all 32 as a signed 32-bit number
//        (&HFFFF& is 65535, &HFFFFFFFF is −1).
//
// T. The type suffix: the one character after the number, after the blanks of D.1 (right
//    after a radix literal).
//   T.1  "!" or "#" is taken and does nothing.
//   T.2  "%" demands a whole number of 16 bits: a decimal number with a digit, without point
//        and exponent letter, from −32768 to 32767, or a radix literal with a digit whose value
//        of R.5 lies there. Otherwise "Type mismatch".
//   T.3  "&" demands the same of 32 bits, from −2147483648 to 2147483647. Otherwise "Type
//        mismatch".
//   T.4  Any other character is not taken. No suffix changes the result.
//
// S. The store in single precision.
//   S.1  The double is rounded to the nearest single, ties to even.
//   S.2  From 2^128 × (1 − 2^-25) on, where it would round beyond the largest finite single:
//        "Overflow".
//   S.3  Below the normal range it becomes subnormal or zero, keeping its sign.

#include "text/parse_number.hpp"

#include <cmath>
#include <cstdint>

#include "error/run_time_error.hpp"
#include "extended.hpp"
#include "number_scanner.hpp"
#include "powers_of_ten.hpp"

namespace vornik {

namespace {

// V.1 scales within the table's range.
static_assert(-least_scaling <= max_power_of_ten && greatest_scaling <= max_power_of_ten);

// D.7: M has 18 digits, below 2^64, so widen_whole holds it exactly.
static_assert(significant_digits <= 19);

// 2^1024 × (1 − 2^-54), the least extended value that rounds to infinity in double precision:
// half a unit in the last place above the largest finite double.
constexpr Extended double_overflow = {0xFFFFFFFFFFFFFC00u, 1023};

// 2^128 × (1 − 2^-25), the least double that rounds beyond the largest finite single.
constexpr double single_overflow = 0x1.FFFFFFp127;

// The digits (1 to 18 of them, the first not 0) padded to M as D.7 says, then V.1 to V.3: M
// times 10^scaling (−346 to 314), rounded to double precision.
double scale_decimal(std::uint64_t digits, int digit_count, int scaling) {
  for (int i = digit_count; i < significant_digits; ++i) digits *= 10;
  const Extended y = scale_by_power_of_ten(widen_whole(digits), scaling);
  if (!less_than(y, double_overflow)) raise_run_time_error(error_code::overflow);
  return round_to_double(y);
}

// R.5: 16 bits signed when the upper half is empty and no "&" follows, else 32 bits signed.
std::int32_t radix_reading(const ScannedNumber& s) noexcept {
  if ((s.radix_bits >> 16) == 0 && s.suffix != '&') {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(s.radix_bits));
  }
  return static_cast<std::int32_t>(s.radix_bits);
}

// Whether a decimal number is a whole number within [least, greatest].
bool decimal_whole_within(const ScannedNumber& s, std::int64_t least, std::int64_t greatest) {
  if (!s.any_digit || s.point_or_exponent) return false;
  if (!s.any_nonzero) return true;
  // Without point and exponent the scaling is the number of significant digits less 18: with
  // more than 18 (beyond any limit here) digits were dropped, else the digits are the number.
  if (s.scaling + significant_digits != s.digit_count) return false;
  const std::uint64_t whole = s.digits;
  const std::int64_t limit = s.negative ? -least : greatest;
  return whole <= static_cast<std::uint64_t>(limit);
}

// T.1 to T.4: only "%" and "&" ask anything of the number.
void check_suffix(const ScannedNumber& s, std::int32_t radix_value) {
  if (s.suffix != '%' && s.suffix != '&') return;
  const bool short_suffix = s.suffix == '%';
  bool fits = false;
  if (s.kind == ScannedNumber::Kind::radix) {
    fits = s.any_digit && (!short_suffix || (radix_value >= -32768 && radix_value <= 32767));
  } else if (short_suffix) {
    fits = decimal_whole_within(s, -32768, 32767);
  } else {
    fits = decimal_whole_within(s, -2147483648LL, 2147483647LL);
  }
  if (!fits) raise_run_time_error(error_code::type_mismatch);
}

}  // namespace

double parse_number(const Text& text) {
  const ScannedNumber s = scan_number(text.bytes());
  if (s.kind == ScannedNumber::Kind::radix) {
    const std::int32_t value = radix_reading(s);
    check_suffix(s, value);
    return value;
  }
  double result = 0.0;
  // D.6 gives +0; V.1 to V.4 the rest.
  if (s.any_nonzero) {
    result = scale_decimal(s.digits, s.digit_count, s.scaling);
    if (s.negative) result = -result;
  }
  check_suffix(s, 0);
  return result;
}

float store_single(double value) {
  if (std::fabs(value) >= single_overflow) raise_run_time_error(error_code::overflow);  // S.2
  // S.1 and S.3: the conversion rounds to nearest, ties to even, and keeps subnormals and the
  // sign of zero.
  return static_cast<float>(value);
}

}  // namespace vornik
