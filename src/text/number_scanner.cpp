#include "text/number_scanner.hpp"

#include <algorithm>

namespace vornik {

namespace {

// Blanks that a decimal number ignores wherever they stand inside its window.
constexpr bool is_ignored(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

constexpr bool is_digit(int c) noexcept {
  return c >= '0' && c <= '9';
}

// 10^0 to 10^17, for padding the significand to 18 digits.
constexpr std::uint64_t pad[18] = {1,
                                   10,
                                   100,
                                   1'000,
                                   10'000,
                                   100'000,
                                   1'000'000,
                                   10'000'000,
                                   100'000'000,
                                   1'000'000'000,
                                   10'000'000'000,
                                   100'000'000'000,
                                   1'000'000'000'000,
                                   10'000'000'000'000,
                                   100'000'000'000'000,
                                   1'000'000'000'000'000,
                                   10'000'000'000'000'000,
                                   100'000'000'000'000'000};

constexpr int significant_digits = 18;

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

ScannedNumber scan_decimal(const char* begin, const char* end) noexcept {
  ScannedNumber s;
  Window w(begin, window_end(begin, end));
  int c = w.next_significant();
  if (c == '+' || c == '-') {
    s.negative = c == '-';
    w.take();
    c = w.next_significant();
  }

  // Digits with at most one point. place counts the digits from the first significant one up
  // to the point, or the zeros between the point and the first significant digit, negated.
  bool point = false;
  bool number_ended = false;
  int count = 0;
  int place = 0;
  std::uint64_t m = 0;
  for (;; c = w.next_significant()) {
    if (is_digit(c)) {
      const auto d = static_cast<unsigned>(c - '0');
      s.any_digit = true;
      if (s.any_nonzero) {
        if (count < significant_digits) {
          m = m * 10 + d;
          ++count;
        }
        if (!point) ++place;
      } else if (d != 0) {
        s.any_nonzero = true;
        m = d;
        count = 1;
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
    s.significand = m * pad[significant_digits - count];
    // |place| ≤ 255 and |exponent| ≤ 32767: no overflow before the limits apply.
    s.scaling = std::clamp(place + exponent - significant_digits, least_scaling, greatest_scaling);
  }
  return s;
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
ScannedNumber scan_radix(const char* after_ampersand, const char* end) noexcept {
  ScannedNumber s;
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
  return s;
}

}  // namespace

ScannedNumber scan_number(std::string_view text) noexcept {
  const char* at = text.data();
  const char* const end = at + text.size();
  // Leading blanks: a carriage return is not among them, though a decimal number ignores it.
  while (at != end && (*at == ' ' || *at == '\t' || *at == '\n')) ++at;
  if (at != end && *at == '&') return scan_radix(at + 1, end);
  return scan_decimal(at, end);
}

}  // namespace vornik
