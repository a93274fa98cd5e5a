#include "text/number_scanner.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vornik {

namespace {

// Blanks that a decimal number ignores wherever they stand inside its window: tab (9), line
// feed (10), carriage return (13) and space (32), as one mask.
constexpr std::uint64_t ignored_mask = (std::uint64_t{1} << 9) | (std::uint64_t{1} << 10) |
                                       (std::uint64_t{1} << 13) | (std::uint64_t{1} << 32);

constexpr bool is_ignored(unsigned char c) noexcept {
  return c <= 32 && ((ignored_mask >> c) & 1) != 0;
}

constexpr bool is_digit(int c) noexcept {
  return c >= '0' && c <= '9';
}

// The largest exponent after the letter: further digits change nothing.
constexpr int exponent_ceiling = 32767;

class Window {
 public:
  Window(const char* begin, const char* end) noexcept : at_(begin), end_(end) {}

  // The next character that is not an ignored blank, or −1 at the end.
  int next_significant() noexcept {
    while (at_ != end_ && is_ignored(static_cast<unsigned char>(*at_))) ++at_;
    return peek();
  }
  int peek() const noexcept { return at_ == end_ ? -1 : static_cast<unsigned char>(*at_); }
  void take() noexcept { ++at_; }

 private:
  const char* at_;
  const char* end_;
};

const char* window_end(const char* begin, const char* end) noexcept {
  return begin + std::min(static_cast<std::size_t>(end - begin), number_window);
}

void scan_decimal(const char* begin, const char* end, ScannedNumber& s) noexcept {
  Window w(begin, window_end(begin, end));
  int c = w.next_significant();
  if (c == '+' || c == '-') {
    s.negative = c == '-';
    w.take();
    c = w.next_significant();
  }

  // Digits with at most one point. place counts the digits from the first significant one up
  // to the point, or the zeros between the point and the first significant digit, negated.
  // m stays 0 until the first significant digit and nonzero after it.
  bool point = false;
  bool number_ended = false;
  int count = 0;
  int place = 0;
  std::uint64_t m = 0;
  for (;; c = w.next_significant()) {
    const auto d = static_cast<unsigned>(c - '0');
    if (d < 10) {
      s.any_digit = true;
      if ((m | d) != 0) {
        if (count < significant_digits) {
          m = m * 10 + d;
          ++count;
        }
        if (!point) ++place;
      } else if (point) {
        --place;
      }
      w.take();
    } else if (c == '.') {
      if (point) {
        // A second point: taken only when no digit came before it; either way the end.
        if (!s.any_digit) w.take();
        number_ended = true;
        break;
      }
      point = true;
      w.take();
    } else {
      break;
    }
  }
  s.any_nonzero = m != 0;
  s.point_or_exponent = point;

  int exponent = 0;
  if (!number_ended && ((c | 0x20) == 'e' || (c | 0x20) == 'd')) {
    s.point_or_exponent = true;
    w.take();
    c = w.next_significant();
    bool down = false;
    if (c == '+' || c == '-') {
      down = c == '-';
      w.take();
      c = w.next_significant();
    }
    for (; is_digit(c); c = w.next_significant()) {
      exponent = std::min(exponent * 10 + (c - '0'), exponent_ceiling);
      w.take();
    }
    if (down) exponent = -exponent;
  }
  s.suffix = w.next_significant();

  if (s.any_nonzero) {
    s.digits = m;
    s.digit_count = count;
    // |place| ≤ 255 and |exponent| ≤ 32767: no overflow before the limits apply.
    s.scaling = std::clamp(place + exponent - significant_digits, least_scaling, greatest_scaling);
  }
}

// Eight bytes at the start of a number, read as one word when they are eight digits, or seven
// digits and a point, and the first digit is not 0 (so that every digit is significant): the
// digits' value, their count (0 when the bytes are anything else) and the point's place (8
// when there is none). Shorter runs are left to the loop: they gained nothing measurable.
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
  if (end - at < 8) return {};
  std::uint64_t word = 0;
  std::memcpy(&word, at, 8);
  // Digit values in the digit lanes. A lane is no digit when its high bit is set or its low
  // seven bits are 10 or more (adding 0x76 sets the high bit then); no lane carries into the
  // next, as 0x7F + 0x76 < 0x100.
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
  // Lane 0 is the most significant digit: pairs, then fours, then all eight.
  digits = digits * 10 + (digits >> 8);
  const std::uint64_t pairs = digits & 0x000000FF000000FFu;
  const std::uint64_t upper = (digits >> 16) & 0x000000FF000000FFu;
  const std::uint64_t value = (pairs * (100 + (std::uint64_t{1000000} << 32)) +
                               upper * (1 + (std::uint64_t{10000} << 32))) >>
                              32;
  return {value & 0xFFFFFFFFu, count, first_other};
}

// The same as scan_decimal for a number in which no ignored blank stands before its suffix
// character; false when one does (the number may go on after it), and scan_decimal decides.
bool scan_unbroken_decimal(const char* at, const char* end, ScannedNumber& s) noexcept {
  end = window_end(at, end);
  const auto digit_at = [&](const char* p) noexcept {
    return p != end ? static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0' : 256u;
  };
  if (at != end && (*at == '+' || *at == '-')) {
    s.negative = *at == '-';
    ++at;
  }
  // As in scan_decimal, in one loop whose only data-dependent exits are the point and the end.
  int count = 0;
  int place = 0;
  std::uint64_t m = 0;
  bool point = false;
  // Many texts begin with eight digits, or seven and a point: those take one step.
  if (const LeadingDigits head = leading_digits_at(at, end); head.digit_count != 0) {
    m = head.value;
    count = head.digit_count;
    place = head.point_at;
    point = head.point_at < 8;
    s.any_digit = true;
    at += 8;
  }
  for (; at != end; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    const unsigned d = c - static_cast<unsigned>('0');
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
      if (!s.any_digit) ++at;
      s.point_or_exponent = true;
      if (at != end && is_ignored(static_cast<unsigned char>(*at))) return false;
      s.suffix = at != end ? static_cast<unsigned char>(*at) : -1;
      s.any_nonzero = m != 0;
      s.digits = m;
      s.digit_count = count;
      if (m != 0) {
        s.scaling = std::clamp(place - significant_digits, least_scaling, greatest_scaling);
      }
      return true;
    }
    point = true;
  }
  s.point_or_exponent = point;
  int exponent = 0;
  if (at != end && ((*at | 0x20) == 'e' || (*at | 0x20) == 'd')) {
    s.point_or_exponent = true;
    ++at;
    bool down = false;
    if (at != end && (*at == '+' || *at == '-')) {
      down = *at == '-';
      ++at;
    }
    for (unsigned d; (d = digit_at(at)) < 10; ++at) {
      exponent = std::min(exponent * 10 + static_cast<int>(d), exponent_ceiling);
    }
    if (down) exponent = -exponent;
  }
  if (at != end && is_ignored(static_cast<unsigned char>(*at))) return false;
  s.suffix = at != end ? static_cast<unsigned char>(*at) : -1;
  s.any_nonzero = m != 0;
  s.digits = m;
  s.digit_count = count;
  if (m != 0) {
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

// after_ampersand is the character after the "&".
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
  Window w(at, window_end(at, end));
  int c = w.peek();
  if (c == '+' || c == '-') {
    s.negative = c == '-';
    w.take();
    c = w.peek();
  }
  // Digits beyond 32 bits wrap around: the value of such a literal is not settled anyway.
  std::uint32_t bits = 0;
  for (int d = radix_digit(c, radix); d >= 0; d = radix_digit(c, radix)) {
    bits = bits * radix + static_cast<std::uint32_t>(d);
    s.any_digit = true;
    w.take();
    c = w.peek();
  }
  s.radix_bits = s.negative ? 0u - bits : bits;
  s.suffix = c;
}

}  // namespace

ScannedNumber scan_number(std::string_view text) noexcept {
  const char* at = text.data();
  const char* const end = at + text.size();
  // Leading blanks: a carriage return is not among them, though a decimal number ignores it.
  while (at != end && (*at == ' ' || *at == '\t' || *at == '\n')) ++at;
  // The parts are filled in place: the result is built once, in the caller's object.
  ScannedNumber s;
  if (at != end && *at == '&') {
    scan_radix(at + 1, end, s);
  } else if (!scan_unbroken_decimal(at, end, s)) {
    s = ScannedNumber{};
    scan_decimal(at, end, s);
  }
  return s;
}

}  // namespace vornik
