#include "text/format_single.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "text/decimal_digits.hpp"
#include "text/digit_bytes.hpp"
#include "text/extended.hpp"

namespace vornik {

namespace {

// Eight bytes at p, the lowest byte first.
inline void store_bytes(char* p, std::uint64_t bytes) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &bytes, 8);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(bytes >> (8 * i));
  }
}

constexpr std::uint64_t ascii_zeros = 0x3030303030303030u;

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Steps B and C from the first 8 of the 16 digits of step A, the 8th only deciding the
// rounding: the digits after it are not consulted.
Text seven_digits_text(bool negative, EightDigits eight) noexcept {
  // Step B.1 and B.2: seven digits, one added when the 8th is 5 or more; 9999999 + 1 becomes
  // 1000000 of the next decade.
  std::uint32_t kept = (eight.digits + 5) / 10;
  int exponent = eight.k - 7;
  if (kept == 10'000'000) {
    kept = 1'000'000;
    ++exponent;
  }
  // Step B.3: drop the trailing zeros. kept has seven digits, its first nonzero, so the zero
  // bytes at the top of its digit bytes (byte 7 always) count the trailing zeros plus one.
  const std::uint64_t digits = digit_bytes(kept);
  const int trailing_zeros = std::countl_zero(digits) / 8 - 1;
  const int n = 7 - trailing_zeros;
  exponent += trailing_zeros;
  const std::uint64_t ascii = digits | (ascii_zeros >> 8);  // byte 7 stays 0

  // Step C: fixed notation for up to seven digits before the point and seven places after it,
  // exponent notation otherwise. p is the number of digits before the point.
  char out[32];  // room for the stores past the end of the fixed forms
  out[0] = negative ? '-' : ' ';
  const int p = exponent + n;
  std::size_t length = 0;
  if (exponent >= -7 && p <= 7) {
    // C.2 to C.4 with the same stores, placed by arithmetic: the three forms are about equally
    // common, so a branch between them would mostly be guessed wrong.
    //   p ≤ 0:     a point, −p zeros, the digits;
    //   0 < p < n: the first p digits, a point, the others;
    //   p ≥ n:     the digits and p − n zeros, which are the dropped zeros of the seven
    //              digits, as p ≤ 7.
    const int below_one = p <= 0 ? 1 : 0;
    const int zeros = below_one != 0 ? -p : 0;
    // Where the point goes inside the digits; for the other forms a place past the end, where
    // the stores change nothing that is kept.
    const int inner = p > 0 && p < n ? p : 15;
    store_bytes(out + 1, 0x303030303030302Eu);  // ".0000000"
    store_bytes(out + 1 + below_one + zeros, ascii);
    store_bytes(out + 2 + inner, ascii >> (8 * (inner & 7)));
    out[1 + inner] = '.';
    length =
        static_cast<std::size_t>(1 + below_one + zeros + (p > n ? p : n) + (inner < 15 ? 1 : 0));
  } else {
    // C.5: d.ddddddE±xx.
    // The point and the other digits are written also for a lone digit, whose "E" then
    // takes the point's place.
    out[1] = static_cast<char>(ascii);
    out[2] = '.';
    store_bytes(out + 3, ascii >> 8);
    std::size_t at = static_cast<std::size_t>(n + 2 - (n == 1 ? 1 : 0));
    // The sign and magnitude of p − 1 without a branch: both signs are about equally common.
    const int written = p - 1;
    const int below = written < 0 ? 1 : 0;
    const auto magnitude = static_cast<unsigned>((written ^ -below) + below);
    out[at++] = 'E';
    out[at++] = static_cast<char>('+' + 2 * below);
    // Single-precision values stay below 100; the hundreds digit is there for completeness.
    if (magnitude >= 100) out[at++] = static_cast<char>('0' + magnitude / 100);
    std::memcpy(out + at, digit_pairs + 2 * (magnitude % 100), 2);
    at += 2;
    length = at;
  }
  return Text(std::string_view(out, length));
}

}  // namespace

Text format_single(float value) {
  const Extended m = widen_single(value);
  // Step A.1: zero of either sign is a blank and the lone digit 0.
  if (is_zero(m)) return Text(std::string_view(" 0", 2));
  const bool negative = (std::bit_cast<std::uint32_t>(value) >> 31) != 0;
  return seven_digits_text(negative, eight_digits(m));
}

}  // namespace vornik
