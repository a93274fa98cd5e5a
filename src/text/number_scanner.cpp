// W.1 to W.4, D.1 to D.8 and R.1 to R.4 of the reading, whose steps stand at the top of
// parse_number.cpp: the parts of the number, not yet its value.

#include "text/number_scanner.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vornik {

namespace {

// D.1: the blanks that a decimal number ignores wherever they stand inside its window: tab (9),
// line feed (10), carriage return (13) and space (32), as one mask.
constexpr std::uint64_t ignored_mask = (std::uint64_t{1} << 9) | (std::uint64_t{1} << 10) |
                                       (std::uint64_t{1} << 13) | (std::uint64_t{1} << 32);

// c is a byte or −1 (the end).
constexpr bool is_ignored(int c) noexcept {
  return c >= 0 && c <= 32 && ((ignored_mask >> c) & 1) != 0;
}

constexpr bool is_digit(int c) noexcept {
  return c >= '0' && c <= '9';
}

// The largest exponent after the letter: further digits change nothing.
constexpr int exponent_ceiling = 32767;

// What a scanner does at an ignored blank: skip it, or stop there as at any other character.
enum class Blank : bool { skip, stop };

template <Blank blank>
class Window {
 public:
  Window(const char* begin, const char* end) noexcept : at_(begin), end_(end) {}

  // Whether the characters are used up; with Blank::skip the ignored blanks before the next
  // one are passed over first.
  bool at_end() noexcept {
    if constexpr (blank == Blank::skip) {
      while (at_ != end_ && is_ignored(static_cast<unsigned char>(*at_))) ++at_;
    }
    return at_ == end_;
  }
  // The next character; only when not at_end().
  int peek() const noexcept { return static_cast<unsigned char>(*at_); }
  // The next character, or −1 when they are used up.
  int next() noexcept { return at_end() ? -1 : peek(); }
  void take(int count = 1) noexcept { at_ += count; }
  const char* at() const noexcept { return at_; }
  const char* end() const noexcept { return end_; }

 private:
  const char* at_;
  const char* end_;
};

// W.3.
const char* window_end(const char* begin, const char* end) noexcept {
  return begin + std::min(static_cast<std::size_t>(end - begin), number_window);
}

// D.3's eight bytes at the start of a number, read as one word when they are eight digits, or
// seven digits and a point, and the first digit is not 0 (so that every digit is significant):
// the digits' value, their count (0 when the bytes are anything else) and the point's place (8
// when there is none). Shorter runs are left to the loop: they gained nothing measurable.
// The premises: the eight bytes lie inside the window, and all their digits are kept.
constexpr int word_bytes = 8;
static_assert(std::size_t{word_bytes} <= number_window);
static_assert(word_bytes <= significant_digits);
struct LeadingDigits {
  std::uint64_t value = 0;
  int digit_count = 0;
  int point_at = 8;
};

// All lanes of 8 bits; lane k holds the byte at offset k (little-endian order).
constexpr std::uint64_t lanes(std::uint8_t b) noexcept {
  return 0x0101010101010101u * b;
}

// The lowest n bytes (n from 0 to 8) set.
constexpr std::uint64_t low_bytes(int n) noexcept {
  const auto half = static_cast<unsigned>(4 * n);
  return ((std::uint64_t{1} << half) << half) - 1;
}

LeadingDigits leading_digits_at(const char* at, const char* end) noexcept {
  if constexpr (std::endian::native != std::endian::little) return {};
  if (end - at < word_bytes) return {};
  std::uint64_t word = 0;
  std::memcpy(&word, at, word_bytes);
  // Digit values in the digit lanes. A lane is no digit when its high bit is set or its low
  // seven bits are 10 or more (adding 0x76 sets the high bit then); no lane carries into the
  // next.
  static_assert(0x7F + 0x76 < 0x100 && 9 + 0x76 < 0x80 && 10 + 0x76 >= 0x80);
  const std::uint64_t x = word ^ lanes(0x30);
  const std::uint64_t no_digit = (((x & lanes(0x7F)) + lanes(0x76)) | x) & lanes(0x80);
  const int first_other = std::countr_zero(no_digit) / 8;  // 8 when all are digits
  if (first_other == 0 || (x & 0xFF) == 0) return {};
  std::uint64_t digits = x;
  int count = 8;
  if (first_other < 8) {
    // Seven digits and a point: the point's lane must be the only other one.
    if (((x >> (8 * first_other)) & 0xFF) != ('.' ^ 0x30)) return {};
    if ((no_digit & ~(std::uint64_t{0x80} << (8 * first_other))) != 0) return {};
    // Close the gap: a zero lane, the digits before the point, those after it.
    digits = ((x & low_bytes(first_other)) << 8) | (x & ~low_bytes(first_other + 1));
    count = 7;
  }
  // Lane 0 is the most significant digit: pairs, then fours, then all eight. Each lane holds
  // its part without carrying: a pair is at most 99 in 8 bits, a four at most 9999 in 32, and
  // the eight at most 10^8 − 1 in the top 32.
  static_assert(9 * 10 + 9 < 0x100 && 99 * 100 + 99 < (std::uint64_t{1} << 32));
  digits = digits * 10 + (digits >> 8);
  const std::uint64_t pairs = digits & 0x000000FF000000FFu;
  const std::uint64_t upper = (digits >> 16) & 0x000000FF000000FFu;
  const std::uint64_t value = (pairs * (100 + (std::uint64_t{1000000} << 32)) +
                               upper * (1 + (std::uint64_t{10000} << 32))) >>
                              32;
  return {value & 0xFFFFFFFFu, count, first_other};
}

// D.1 to D.8 of the reading. With Blank::skip the ignored blanks are passed over wherever they
// stand. With Blank::stop a blank ends the number like any other character, and the scanner
// gives false when the number ended at one, as it may go on after it; when it gives true, no
// blank came before the suffix, so the parts are those that Blank::skip finds.
template <Blank blank>
bool scan_decimal(const char* begin, const char* end, ScannedNumber& s) noexcept {
  Window<blank> w(begin, window_end(begin, end));
  if (!w.at_end() && (w.peek() == '+' || w.peek() == '-')) {
    s.negative = w.peek() == '-';
    w.take();
  }

  // D.3, D.7 and D.8: digits with at most one point. place counts the digits from the first
  // significant one up to the point, or the zeros between the point and the first significant
  // digit, negated. m stays 0 until the first significant digit and nonzero after it.
  int count = 0;
  int place = 0;
  std::uint64_t m = 0;
  bool point = false;
  bool second_point = false;
  // Many texts without blanks begin with eight digits, or seven and a point: those take one
  // step. Texts with blanks are rare enough to do without it.
  if constexpr (blank == Blank::stop) {
    if (const LeadingDigits head = leading_digits_at(w.at(), w.end()); head.digit_count != 0) {
      m = head.value;
      count = head.digit_count;
      place = head.point_at;
      point = head.point_at < 8;
      s.any_digit = true;
      w.take(word_bytes);
    }
  }
  // The only data-dependent exits of the loop are the point and the end.
  for (; !w.at_end(); w.take()) {
    const int c = w.peek();
    const auto d = static_cast<unsigned>(c - '0');
    if (d < 10) {
      s.any_digit = true;
      if ((m | d) != 0) {
        if (count < significant_digits) {
          m = m * 10 + d;
          ++count;
        }
        place += point ? 0 : 1;
      } else {
        place -= point ? 1 : 0;
      }
      continue;
    }
    if (c != '.') break;
    if (point) {
      // A second point ends the number; it is taken only when no digit came before it.
      second_point = true;
      if (!s.any_digit) w.take();
      break;
    }
    point = true;
  }
  s.point_or_exponent = point;

  // D.4.
  int exponent = 0;
  if (!second_point && !w.at_end() && ((w.peek() | 0x20) == 'e' || (w.peek() | 0x20) == 'd')) {
    s.point_or_exponent = true;
    w.take();
    bool down = false;
    if (!w.at_end() && (w.peek() == '+' || w.peek() == '-')) {
      down = w.peek() == '-';
      w.take();
    }
    for (; !w.at_end() && is_digit(w.peek()); w.take()) {
      exponent = std::min(exponent * 10 + (w.peek() - '0'), exponent_ceiling);
    }
    if (down) exponent = -exponent;
  }

  const int suffix = w.next();
  if constexpr (blank == Blank::stop) {
    if (is_ignored(suffix)) return false;
  }
  s.suffix = suffix;
  s.any_nonzero = m != 0;
  if (s.any_nonzero) {
    s.digits = m;
    s.digit_count = count;
    // |place| ≤ 255 and |exponent| ≤ 32767: no overflow before the limits apply.
    s.scaling = std::clamp(place + exponent - significant_digits, least_scaling, greatest_scaling);
  }
  return true;
}

// Digit value in radix 16 or 8, or −1.
constexpr int radix_digit(int c, unsigned radix) noexcept {
  if (is_digit(c)) return c - '0' < static_cast<int>(radix) ? c - '0' : -1;
  if (radix == 16) {
    const int upper = c & ~0x20;
    if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
  }
  return -1;
}

// R.1 to R.4; after_ampersand is the character after the "&".
void scan_radix(const char* after_ampersand, const char* end, ScannedNumber& s) noexcept {
  s.kind = ScannedNumber::Kind::radix;
  const char* at = after_ampersand;
  unsigned radix = 8;
  if (at != end) {
    const int letter = static_cast<unsigned char>(*at) & ~0x20;
    if (letter == 'H') {
      radix = 16;
      ++at;
    } else if (letter == 'O') {
      ++at;
    }
  }
  Window<Blank::stop> w(at, window_end(at, end));
  int c = w.next();
  if (c == '+' || c == '-') {
    s.negative = c == '-';
    w.take();
    c = w.next();
  }
  // Digits beyond 32 bits wrap around: the value of such a literal is not settled anyway.
  std::uint32_t bits = 0;
  for (int d = radix_digit(c, radix); d >= 0; d = radix_digit(c, radix)) {
    bits = bits * radix + static_cast<std::uint32_t>(d);
    s.any_digit = true;
    w.take();
    c = w.next();
  }
  s.radix_bits = s.negative ? 0u - bits : bits;
  s.suffix = c;
}

}  // namespace

ScannedNumber scan_number(std::string_view text) noexcept {
  const char* at = text.data();
  const char* const end = at + text.size();
  // W.1: a carriage return is not among the leading blanks, though a decimal number ignores it.
  while (at != end && (*at == ' ' || *at == '\t' || *at == '\n')) ++at;
  // The parts are filled in place: the result is built once, in the caller's object.
  ScannedNumber s;
  if (at != end && *at == '&') {
    scan_radix(at + 1, end, s);
  } else if (!scan_decimal<Blank::stop>(at, end, s)) {
    // Blanks inside a number are rare: only such a number is read a second time.
    s = ScannedNumber{};
    scan_decimal<Blank::skip>(at, end, s);
  }
  return s;
}

}  // namespace vornik
