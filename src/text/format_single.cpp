#include "text/format_single.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "text/decimal_digits.hpp"
#include "text/extended.hpp"

namespace vornik {

namespace {

// At most seven significant digits: the digit string as a whole number without trailing zeros
// (zero is the lone digit 0), n its digit count, and magnitude = digits × 10^exponent.
struct SevenDigits {
  std::uint32_t digits;
  int count;
  int exponent;
};

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Step B on the 16 digits of step A: keep 7, add one when the 8th is 5 or more (the digits
// after it do not count), drop the trailing zeros.
SevenDigits round_to_seven(SixteenDigits a) noexcept {
  // A 16-digit number: the first 7 digits are digits / 10^9, the 8th is the next one.
  auto kept = static_cast<std::uint32_t>(a.digits / 1'000'000'000);
  const auto eighth = static_cast<std::uint32_t>(a.digits / 100'000'000 % 10);
  int exponent = a.k - 7;
  if (eighth >= 5) ++kept;  // 9999999 + 1 carries into 10000000, whose zeros go below
  int count = 7;
  if (kept == 10'000'000) {
    kept = 1'000'000;
    ++exponent;
  }
  while (kept % 10 == 0) {
    kept /= 10;
    ++exponent;
    --count;
  }
  return {kept, count, exponent};
}

// Writes the count digits of value ending just before end.
void write_digits(char* end, std::uint32_t value, int count) noexcept {
  while (count >= 2) {
    const std::uint32_t pair = value % 100;
    value /= 100;
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * pair, 2);
    count -= 2;
  }
  if (count == 1) *--end = static_cast<char>('0' + value);
}

// Step C: fixed notation for up to seven digits before the point and seven places after it,
// exponent notation otherwise.
Text lay_out(bool negative, SevenDigits d) noexcept {
  char buffer[16];
  char* out = buffer;
  *out++ = negative ? '-' : ' ';
  const int n = d.count;
  const int p = d.exponent + n;  // digits before the point
  if (d.exponent >= -7 && p <= 7) {
    if (p <= 0) {
      // Step C.2: a point, −p zeros, the digits.
      *out++ = '.';
      for (int i = 0; i < -p; ++i) *out++ = '0';
      out += n;
      write_digits(out, d.digits, n);
    } else if (p < n) {
      // Step C.3: the point inside the digits.
      char digits[8] = {};
      write_digits(digits + n, d.digits, n);
      std::memcpy(out, digits, static_cast<std::size_t>(p));
      out += p;
      *out++ = '.';
      std::memcpy(out, digits + p, static_cast<std::size_t>(n - p));
      out += n - p;
    } else {
      // Step C.4: the digits and p − n zeros, no point.
      out += n;
      write_digits(out, d.digits, n);
      for (int i = 0; i < p - n; ++i) *out++ = '0';
    }
  } else {
    // Step C.5: d.ddddddE±xx; single-precision values need no third exponent digit.
    char digits[8] = {};
    write_digits(digits + n, d.digits, n);
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<std::size_t>(n - 1));
      out += n - 1;
    }
    *out++ = 'E';
    int written = p - 1;
    *out++ = written < 0 ? '-' : '+';
    if (written < 0) written = -written;
    if (written >= 100) {
      *out++ = static_cast<char>('0' + written / 100);
      written %= 100;
    }
    std::memcpy(out, digit_pairs + 2 * written, 2);
    out += 2;
  }
  return Text(std::string_view(buffer, static_cast<std::size_t>(out - buffer)));
}

}  // namespace

Text format_single(float value) {
  const Extended m = widen_single(value);
  // Step A.1: zero of either sign is a blank and the lone digit 0.
  if (is_zero(m)) return lay_out(false, {0, 1, 0});
  const bool negative = (std::bit_cast<std::uint32_t>(value) >> 31) != 0;
  return lay_out(negative, round_to_seven(sixteen_digits(m)));
}

}  // namespace vornik
