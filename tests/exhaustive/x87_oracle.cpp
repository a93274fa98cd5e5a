/*
 * Works out in x87 extended arithmetic the text of a single and the reading of a text, as a second
 * answer for the checks to compare with. Both directions go through scale, whose rounding after
 * each multiplication is part of the result, so the order of operations and the long double type
 * must stay. format_single throws std::logic_error when one of its assumptions breaks, while
 * parse_number, which hands texts starting with "&" to radix_literal, returns errors 6 and 13 in
 * its Reading.
 */
#include "x87_oracle.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>

#if !defined(__x86_64__) || !defined(__LDBL_MANT_DIG__) || __LDBL_MANT_DIG__ != 64
#error "the oracle needs the x87 extended format as long double"
#endif

namespace vornik::oracle {

namespace {

__extension__ using u128 = unsigned __int128;

// The compiler's literals: the nearest extended values.
const long double powers[] = {1e1L,  1e2L,   1e3L,   1e4L,   1e5L,  1e6L,  1e7L,
                              1e8L,  1e16L,  1e24L,  1e32L,  1e40L, 1e48L, 1e56L,
                              1e64L, 1e128L, 1e192L, 1e256L, 1e320L};
// Negative powers multiply by these rounded reciprocals; dividing by a power could round to
// another last bit. The order must match that of powers, since scale uses one index for both.
const long double reciprocals[] = {1e-1L,  1e-2L,   1e-3L,   1e-4L,   1e-5L,  1e-6L,  1e-7L,
                                   1e-8L,  1e-16L,  1e-24L,  1e-32L,  1e-40L, 1e-48L, 1e-56L,
                                   1e-64L, 1e-128L, 1e-192L, 1e-256L, 1e-320L};

// Writes |n| in octal and multiplies by one entry per nonzero digit, units first: 75 is 113 in
// octal, so 1e3, 1e8, then 1e64. n must stay within ±383, as the table ends at 1e320.
long double scale(long double x, int n) {
  const long double* table = n < 0 ? reciprocals : powers;
  int magnitude = n < 0 ? -n : n;
  const int bases[] = {0, 7, 14};  // index of 1, 8 and 64 times the octal digit, less one
  for (int place = 0; place < 3; ++place) {
    const int d = magnitude % 8;
    magnitude /= 8;
    if (d != 0) x = x * table[bases[place] + d - 1];
  }
  if (magnitude != 0) throw std::logic_error("scaling beyond the table");
  return x;
}

// The extended format keeps a 64-bit significand with its leading 1 stored, then two bytes of sign
// and exponent; the mask drops the sign.
void split(long double x, std::uint64_t& significand, int& biased_exponent) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, &x, 10);
  std::memcpy(&significand, bytes, 8);
  std::uint16_t top = 0;
  std::memcpy(&top, bytes + 8, 2);
  biased_exponent = top & 0x7FFF;
}

}  // namespace

std::string format_single(float value) {
  // Step A.
  char digits[17] = {};
  int n = 0;
  int e = 0;
  bool negative = false;
  if (value == 0.0f) {
    digits[0] = '0';
    n = 1;
  } else {
    negative = value < 0.0f;
    const long double m = std::fabs(static_cast<long double>(value));
    std::uint64_t significand = 0;
    int big_e = 0;
    split(m, significand, big_e);
    const long long t = static_cast<long long>(significand >> 56);
    // Estimates k, right or one too low, so that m × 10^-k falls below 1. For 1.0, big_e = 16383
    // and t = 128 give 65519, hence k = 0; y = 1 then meets the threshold, and the correction
    // makes k = 1 and y = 0.1.
    const long long numerator = 19728LL * big_e + 77LL * (big_e / 256) + 154LL * t - 323162868LL;
    int k = static_cast<int>(std::floor(static_cast<double>(numerator) / 65536.0));
    long double y = scale(m, -k);
    const long double threshold = 1.0L - 922.0L * 0x1p-64L;
    if (y >= threshold) {
      ++k;
      y = y * 1e-1L;
    }
    if (y >= threshold) throw std::logic_error("scaled value still at 1");
    int y_exponent = 0;
    split(y, significand, y_exponent);
    // y = significand × 2^(y_exponent − 16383 − 63); as a 72-bit fraction.
    const int shift = y_exponent - 16383 - 63 + 72;
    if (shift < 0) throw std::logic_error("scaled value too small");
    u128 fraction = static_cast<u128>(significand) << shift;
    // 922 × 2^-64 is about half a unit of the 16th digit, so cutting after 16 digits rounds. The
    // threshold above leaves room for just this amount; otherwise the sum could reach 1.
    fraction += static_cast<u128>(922) << 8;
    const u128 one = static_cast<u128>(1) << 72;
    if (fraction >= one) throw std::logic_error("fraction reached 1");
    for (int i = 0; i < 16; ++i) {
      fraction *= 10;
      digits[i] = static_cast<char>('0' + static_cast<int>(fraction >> 72));
      fraction &= one - 1;
    }
    if (digits[0] == '0') throw std::logic_error("first digit 0");
    n = 16;
    while (digits[n - 1] == '0') --n;
    e = k - n;

    // Step B.
    if (n > 7) {
      // A second rounding, of digits already rounded to 16, which the eighth digit alone decides.
      // Rounding once from the exact value could give another text.
      const bool up = digits[7] >= '5';
      e += n - 7;
      n = 7;
      if (up) {
        int i = 6;
        while (i >= 0 && digits[i] == '9') {
          --i;
        }
        if (i < 0) {
          // 9999999 + 1: all seven digits go and a lone 1 stands for 10^7.
          digits[0] = '1';
          e += n;
          n = 1;
        } else {
          // The nines passed over become zeros and are dropped: 1299999 becomes 13, with e raised
          // by 5.
          ++digits[i];
          e += n - (i + 1);
          n = i + 1;
        }
      }
      while (n > 1 && digits[n - 1] == '0') {
        --n;
        ++e;
      }
    }
  }

  // Step C.
  std::string out(1, negative ? '-' : ' ');
  const int p = e + n;
  // Plain notation needs at most seven places on either side of the point: 10^-7 is .0000001,
  // while 10^7 has p = 8 and becomes 1E+07.
  if (e >= -7 && p <= 7) {
    if (p <= 0) {
      out += '.';
      out.append(static_cast<std::size_t>(-p), '0');
      out.append(digits, static_cast<std::size_t>(n));
    } else if (p < n) {
      out.append(digits, static_cast<std::size_t>(p));
      out += '.';
      out.append(digits + p, static_cast<std::size_t>(n - p));
    } else {
      out.append(digits, static_cast<std::size_t>(n));
      out.append(static_cast<std::size_t>(p - n), '0');
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'E';
    const int x = p - 1;
    out += x < 0 ? '-' : '+';
    const int a = x < 0 ? -x : x;
    if (a >= 100) out += static_cast<char>('0' + a / 100);
    out += static_cast<char>('0' + a / 10 % 10);
    out += static_cast<char>('0' + a % 10);
  }
  return out;
}

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

Reading radix_literal(std::string_view rest) {
  // rest starts after the "&".
  int radix = 8;
  std::size_t i = 0;
  if (!rest.empty() && upper(rest[0]) == 'H') {
    radix = 16;
    i = 1;
  } else if (!rest.empty() && upper(rest[0]) == 'O') {
    i = 1;
  }
  const std::string_view w = rest.substr(i, 255);
  std::size_t j = 0;
  bool minus = false;
  if (j < w.size() && (w[j] == '+' || w[j] == '-')) {
    minus = w[j] == '-';
    ++j;
  }
  std::uint32_t v = 0;
  bool digit = false;
  while (j < w.size()) {
    const char c = upper(w[j]);
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0 || d >= radix) break;
    v = v * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(d);
    digit = true;
    ++j;
  }
  if (minus) v = ~v + 1;
  const char next = j < w.size() ? w[j] : '\0';
  const bool amp_follows = j < w.size() && next == '&';
  long long value = 0;
  // Without a "&" suffix, a value that fits in 16 bits is taken as signed 16-bit: &HFFFF is -1,
  // but &HFFFF& is 65535.
  if ((v & 0xFFFF0000u) == 0 && !amp_follows) {
    value = v >= 0x8000u ? static_cast<long long>(v) - 0x10000 : v;
  } else {
    value = v >= 0x80000000u ? static_cast<long long>(v) - 0x100000000LL : v;
  }
  if (j < w.size() && next == '%' && (!digit || value < -32768 || value > 32767)) {
    return {13, 0};
  }
  if (j < w.size() && next == '&' && !digit) return {13, 0};
  return {0, static_cast<double>(value)};
}

}  // namespace

Reading parse_number(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() &&
         (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) {
    ++start;
  }
  if (start < text.size() && text[start] == '&') return radix_literal(text.substr(start + 1));

  // The window with every ignored blank taken out.
  char s[256];
  std::size_t len = 0;
  // The 255 characters are cut before the blanks go, so inner blanks use up the window and s
  // cannot overflow.
  for (const char c : text.substr(start, 255)) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s[len++] = upper(c);
  }
  std::size_t i = 0;
  bool minus = false;
  if (i < len && (s[i] == '+' || s[i] == '-')) {
    minus = s[i] == '-';
    ++i;
  }
  char all_digits[256];
  std::size_t digit_count = 0;
  std::size_t point_at = static_cast<std::size_t>(-1);  // digits before the point
  bool ended = false;
  while (i < len) {
    if (s[i] >= '0' && s[i] <= '9') {
      all_digits[digit_count++] = s[i++];
    } else if (s[i] == '.') {
      if (point_at != static_cast<std::size_t>(-1)) {
        // Taking or leaving the second point decides what is seen as the suffix: "..%" gives error
        // 13, "1..%" reads as 1.
        if (digit_count == 0) ++i;
        ended = true;
        break;
      }
      point_at = digit_count;
      ++i;
    } else {
      break;
    }
  }
  const bool point = point_at != static_cast<std::size_t>(-1);
  if (!point) point_at = digit_count;
  bool exponent_letter = false;
  long x = 0;
  if (!ended && i < len && (s[i] == 'E' || s[i] == 'D')) {
    exponent_letter = true;
    ++i;
    bool down = false;
    if (i < len && (s[i] == '+' || s[i] == '-')) {
      down = s[i] == '-';
      ++i;
    }
    while (i < len && s[i] >= '0' && s[i] <= '9') {
      x = x * 10 + (s[i] - '0');
      if (x > 32767) x = 32767;
      ++i;
    }
    if (down) x = -x;
  }
  const char suffix = i < len ? s[i] : '\0';

  // The first significant digit.
  std::size_t first = 0;
  while (first < digit_count && all_digits[first] == '0') ++first;

  Reading r;
  if (first < digit_count) {
    // The power of ten when the point is put just before the first significant digit: 3 for
    // 123.45, -2 for 0.0012.
    const long place = first < point_at ? static_cast<long>(point_at - first)
                                        : -static_cast<long>(first - point_at);
    std::uint64_t m = 0;
    for (std::size_t d = 0; d < 18; ++d) {
      m = m * 10 +
          (first + d < digit_count ? static_cast<unsigned>(all_digits[first + d] - '0') : 0u);
    }
    long n = place + x - 18;
    // Keeps scale inside its table without changing the outcome: m has 18 digits, so 314 still
    // overflows and -346 still rounds to 0.
    if (n < -346) n = -346;
    if (n > 314) n = 314;
    const long double y = scale(static_cast<long double>(m), static_cast<int>(n));
    // Halfway between the largest double and 2^1024, where the conversion would round to infinity.
    // It is tested before the suffix, so 1E999% gives 6, not 13.
    if (y >= 0x1.fffffffffffff8p1023L) return {6, 0};
    const double d = static_cast<double>(y);
    r.value = minus ? -d : d;
  }
  if (suffix == '%' || suffix == '&') {
    bool fits = digit_count > 0 && !point && !exponent_letter;
    if (fits) {
      const std::size_t significant = digit_count - first;
      // Thirteen significant digits exceed both ranges anyway, and stopping here keeps v from
      // overflowing.
      if (significant > 12) {
        fits = false;
      } else {
        long long v = 0;
        for (std::size_t d = first; d < digit_count; ++d) v = v * 10 + (all_digits[d] - '0');
        if (minus) v = -v;
        fits =
            suffix == '%' ? (v >= -32768 && v <= 32767) : (v >= -2147483648LL && v <= 2147483647LL);
      }
    }
    if (!fits) return {13, 0};
  }
  return r;
}

}  // namespace vornik::oracle
