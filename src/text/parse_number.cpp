#include "text/parse_number.hpp"

#include <cmath>
#include <cstdint>

#include "error/run_time_error.hpp"
#include "text/decimal_scaling.hpp"
#include "text/number_scanner.hpp"

namespace vornik {

namespace {

// 2^128 × (1 − 2^-25), the least double that rounds beyond the largest finite single.
constexpr double single_overflow = 0x1.FFFFFFp127;

// The reading of a radix literal: 16 bits signed when the upper half is empty and no "&"
// follows, else 32 bits signed.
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

// The type suffix: "%" and "&" demand a whole number that fits 16 or 32 bits.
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
  if (s.any_nonzero) {
    result = scale_decimal(s.digits, s.digit_count, s.scaling);
    if (s.negative) result = -result;
  }
  check_suffix(s, 0);
  return result;
}

float store_single(double value) {
  if (std::fabs(value) >= single_overflow) raise_run_time_error(error_code::overflow);
  // The conversion rounds to nearest, ties to even, and keeps subnormals and the sign of zero.
  return static_cast<float>(value);
}

}  // namespace vornik
