// The text of a single-precision value, in three steps. The code here and in decimal_digits.hpp
// cites them by their numbers; decimal_digits.hpp ties each premise to its constants.
//
// A. The first eight of sixteen significant digits and a decimal exponent k: the magnitude is
//    about the digits × 10^(k − 8). The sixteen digits are those of the defining steps A.4′ to
//    A.6′ below, which round each product on the way; one exact product gives the same eight
//    digits wherever that is certain, and the defining steps settle the rest.
//   A.1  Zero, either sign: the text is a blank and the lone digit 0.
//   A.2  Otherwise the sign is "-" for a negative value and a blank for a positive one. m is
//        the magnitude in extended precision (exactly), E its biased exponent there and t the
//        top 8 bits of its significand (128 to 255).
//   A.3  k = floor((19728 × E + 77 × floor(E / 256) + 154 × t − 323162868) / 65536).
//        Premise: k is floor(log10 m) + 1 or one less, for every E and t of a binary32 (the unit
//        tests check each pair with exact integers), so k lies from −44 to 39.
//   A.4  v = m × P in one exact product, cut to a whole part and 64 bits of fraction, with P
//        the power 10^(9 − k) as scale_by_power_of_ten(1, 9 − k) forms it, from a table of
//        the 84 that the k of A.3 need. v lies from 10^8 to 10^10.
//        Premise: each P is within 4 × 2^-64 of its power (at most two products of table
//        entries, each entry the nearest extended value to its power; the unit tests check every
//        P with exact integers).
//   A.5  922 × 2^-64 of y is 922 × 10^9 × 2^-64 of v: the nudge. If v plus the nudge reaches
//        10^9, k was one short: it grows by 1 and the digits are the whole part of v plus ten
//        nudges, divided by 100. Otherwise they are that of v plus the nudge, divided by 10.
//        A close call takes A.4′ to A.6′ instead: where the quotient lies within 2^-31 of a
//        whole number, or, once k has grown, within 2^-31 / 10 + 9 × 922 × 10^7 × 2^-64 (about
//        4.5 × 10^-9), which takes in where v plus the nudge lies within 10 × 2^-31 past 10^9
//        and the defining steps may not grow k.
//        Premise: the quotient and the defining steps' digits before they are cut (m / 10^k ×
//        10^8, each with its own rounding errors, plus the nudge) lie less than 2^-31 apart:
//        below 10^8 × (4 + 6) × 2^-64 and the cut, where 6 × 2^-64 bounds the defining steps'
//        error (a static_assert checks this against the table's errors).
//   The defining steps:
//   A.4′ y = scale_by_power_of_ten(m, −k).
//   A.5′ If y ≥ 1 − 922 × 2^-64, k grows by 1 and y becomes its rounded product with the
//        table's entry for 10^-1.
//   A.6′ y + 922 × 2^-64, exactly, as a binary fraction of 72 bits; it stays below 1. Sixteen
//        times: the fraction times 10, exactly; its whole part is the next digit and the rest
//        goes on. The first digit is never 0.
//   922 × 2^-64 is the largest whole number of 2^-64 below half a unit of the 16th place, 0.49982
//   of it, so A.6′ rounds y to 16 places and an exact half goes down. The digits after the 8th
//   are not needed: B looks at the 8th only.
//
// B. At most seven significant digits.
//   B.1  The first seven digits stay, plus one when the 8th is 5 or more, and e = k − 7. A
//        carry through seven 9s makes them 1000000 and e grows by 1.
//   B.2  The trailing zeros go, each adding 1 to e; a lone 0 stays.
//
// C. Layout. n is the number of digits and p = e + n the number that stand before the point.
//   C.1  Fixed notation when e ≥ −7 and p ≤ 7; exponent notation otherwise.
//   C.2  Fixed, p ≤ 0: the sign, ".", −p zeros, the digits.
//   C.3  Fixed, 0 < p < n: the sign, the first p digits, ".", the other digits.
//   C.4  Fixed, p ≥ n: the sign, the digits, p − n zeros, no point.
//   C.5  Exponent: the sign, the first digit, when n > 1 "." and the other digits, then "E",
//        "+" or "-", and the magnitude of p − 1 in two digits, with a hundreds digit before
//        them from 100 on (no single-precision value gets there). It is never 0: such a value
//        takes fixed notation.
// The longest text, 13 characters, is a negative value in exponent notation with seven digits.

#include "text/format_single.hpp"

#include <bit>
#include <cstdint>
#include <cstdlib>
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

// Eight characters as the word that store_bytes writes as them.
constexpr std::uint64_t word_of(const char (&characters)[9]) noexcept {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(characters[i])} << (8 * i);
  }
  return word;
}

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The longest fixed form: the sign, a point, and seven zeros and digits.
constexpr int longest_fixed = 9;

// Where C.2 and C.4 put the point that they do not write: out[1 + no_inner_point] and what
// follows lie past the longest fixed form, so the stores there change nothing that is kept.
constexpr int no_inner_point = 15;
static_assert(1 + no_inner_point >= longest_fixed);

// Steps B and C from the eight digits of step A, the 8th only deciding the rounding. The eight
// digits keep their trailing zeros, which B.2 drops.
Text seven_digits_text(bool negative, EightDigits eight) noexcept {
  // B.1: seven digits, one added when the 8th is 5 or more; 9999999 + 1 becomes
  // 1000000 of the next decade.
  std::uint32_t kept = (eight.digits + 5) / 10;
  int exponent = eight.k - 7;
  if (kept == 10'000'000) {
    kept = 1'000'000;
    ++exponent;
  }
  // B.2. kept has seven digits, its first nonzero, so the zero bytes at the top of its digit
  // bytes (byte 7 always) count the trailing zeros plus one.
  const std::uint64_t digits = digit_bytes(kept);
  const int trailing_zeros = std::countl_zero(digits) / 8 - 1;
  const int n = 7 - trailing_zeros;
  exponent += trailing_zeros;
  const std::uint64_t ascii = digits | (word_of("00000000") >> 8);  // byte 7 stays 0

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
    const int inner = p > 0 && p < n ? p : no_inner_point;
    store_bytes(out + 1, word_of(".0000000"));
    store_bytes(out + 1 + below_one + zeros, ascii);
    // The digits after the point; "& 7" keeps the shift below 64 bits for no_inner_point.
    store_bytes(out + 2 + inner, ascii >> (8 * (inner & 7)));
    out[1 + inner] = '.';
    const int fixed_length =
        1 + below_one + zeros + (p > n ? p : n) + (inner != no_inner_point ? 1 : 0);
    length = static_cast<std::size_t>(fixed_length);
  } else {
    // C.5. The point and the other digits are written also for a lone digit, whose "E" then
    // takes the point's place.
    out[1] = static_cast<char>(ascii);
    out[2] = '.';
    store_bytes(out + 3, ascii >> 8);
    std::size_t at = static_cast<std::size_t>(n + 2 - (n == 1 ? 1 : 0));
    const int written = p - 1;
    const auto magnitude = static_cast<unsigned>(std::abs(written));
    out[at++] = 'E';
    out[at++] = written < 0 ? '-' : '+';
    if (magnitude >= 100) out[at++] = static_cast<char>('0' + magnitude / 100);
    std::memcpy(out + at, digit_pairs + std::size_t{2} * (magnitude % 100), 2);
    at += 2;
    length = at;
  }
  return Text(std::string_view(out, length));
}

}  // namespace

Text format_single(float value) {
  const Extended m = widen_single(value);
  // A.1.
  if (is_zero(m)) return Text(std::string_view(" 0", 2));
  // A.2; eight_digits carries out A.3 to A.6′.
  const bool negative = (std::bit_cast<std::uint32_t>(value) >> 31) != 0;
  return seven_digits_text(negative, eight_digits(m));
}

}  // namespace vornik
