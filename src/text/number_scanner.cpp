// W.1 to W.4, D.1 to D.8 and R.1 to R.4 of the reading, whose steps stand at the top of
// parse_number.cpp: the parts of the number, not yet its value, in one pass over the window.

#include "number_scanner.hpp"

#include <algorithm>

#include "text/text.hpp"

namespace vornik {

namespace {

// D.1: the blanks that a decimal number ignores wherever they stand inside its window.
constexpr bool is_ignored(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// c is a byte or −1 (the end).
constexpr bool is_digit(int c) noexcept {
  return c >= '0' && c <= '9';
}

// W.4: a small letter as its capital; c is a byte or −1.
constexpr int capital(int c) noexcept {
  return c < 0 ? c : static_cast<unsigned char>(capital_letter(static_cast<char>(c)));
}

// D.4: the largest exponent after the letter; further digits change nothing.
constexpr int exponent_ceiling = 32767;

// W.3.
const char* window_end(const char* begin, const char* end) noexcept {
  return begin + std::min(static_cast<std::size_t>(end - begin), number_window);
}

// The characters of a decimal number's window, each ignored blank of D.1 passed over.
class DecimalWindow {
 public:
  DecimalWindow(const char* begin, const char* end) noexcept : at_(begin), end_(end) {
    pass_blanks();
  }

  // The next character that is no ignored blank, or −1 when the window is used up.
  int next() const noexcept { return at_ == end_ ? -1 : static_cast<unsigned char>(*at_); }
  // Only when next() is not −1.
  void take() noexcept {
    ++at_;
    pass_blanks();
  }

 private:
  void pass_blanks() noexcept {
    while (at_ != end_ && is_ignored(*at_)) ++at_;
  }

  const char* at_;
  const char* end_;
};

// D.1 to D.8.
void scan_decimal(const char* begin, const char* end, ScannedNumber& s) noexcept {
  DecimalWindow w(begin, window_end(begin, end));
  // D.2.
  if (w.next() == '+' || w.next() == '-') {
    s.negative = w.next() == '-';
    w.take();
  }

  // D.3, D.7 and D.8: digits with at most one point. place counts the digits from the first
  // significant one up to the point, or the zeros between the point and the first significant
  // digit, negated; within the window it stays within ±255. m stays 0 until the first
  // significant digit and holds up to 18 digits, below 10^18 < 2^64.
  int count = 0;
  int place = 0;
  std::uint64_t m = 0;
  bool point = false;
  bool second_point = false;
  for (;; w.take()) {
    const int c = w.next();
    if (is_digit(c)) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      s.any_digit = true;
      if (m != 0 || d != 0) {
        if (count < significant_digits) {
          m = m * 10 + d;
          ++count;
        }
        if (!point) ++place;
      } else if (point) {
        --place;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      // A second point ends the number; it is taken only when no digit came before it.
      if (c == '.') {
        second_point = true;
        if (!s.any_digit) w.take();
      }
      break;
    }
  }
  s.point_or_exponent = point;

  // D.4.
  int exponent = 0;
  if (!second_point && (capital(w.next()) == 'E' || capital(w.next()) == 'D')) {
    s.point_or_exponent = true;
    w.take();
    bool down = false;
    if (w.next() == '+' || w.next() == '-') {
      down = w.next() == '-';
      w.take();
    }
    for (; is_digit(w.next()); w.take()) {
      exponent = std::min(exponent * 10 + (w.next() - '0'), exponent_ceiling);
    }
    if (down) exponent = -exponent;
  }

  // D.5: whatever comes next ends the number; it is examined as the type suffix.
  s.suffix = w.next();
  s.any_nonzero = m != 0;
  if (s.any_nonzero) {
    s.digits = m;
    s.digit_count = count;
    // |place| ≤ 255 and |exponent| ≤ 32767: no overflow before the limits apply.
    s.scaling = std::clamp(place + exponent - significant_digits, least_scaling, greatest_scaling);
  }
}

// Digit value in radix 16 or 8, or −1; c is a byte.
constexpr int radix_digit(int c, unsigned radix) noexcept {
  if (is_digit(c)) return c - '0' < static_cast<int>(radix) ? c - '0' : -1;
  const int letter = capital(c);
  if (radix == 16 && letter >= 'A' && letter <= 'F') return letter - 'A' + 10;
  return -1;
}

// R.1 to R.4; after_ampersand is the character after the "&".
void scan_radix(const char* after_ampersand, const char* end, ScannedNumber& s) noexcept {
  s.kind = ScannedNumber::Kind::radix;
  const char* at = after_ampersand;
  unsigned radix = 8;
  if (at != end) {
    const int letter = capital(static_cast<unsigned char>(*at));
    if (letter == 'H') {
      radix = 16;
      ++at;
    } else if (letter == 'O') {
      ++at;
    }
  }
  // R.2: no blank is passed over.
  const char* const stop = window_end(at, end);
  if (at != stop && (*at == '+' || *at == '-')) {
    s.negative = *at == '-';
    ++at;
  }
  // R.3. Digits beyond 32 bits wrap around: the value of such a literal is not settled anyway.
  std::uint32_t bits = 0;
  for (; at != stop; ++at) {
    const int d = radix_digit(static_cast<unsigned char>(*at), radix);
    if (d < 0) break;
    bits = bits * radix + static_cast<std::uint32_t>(d);
    s.any_digit = true;
  }
  s.radix_bits = s.negative ? 0u - bits : bits;
  s.suffix = at != stop ? static_cast<unsigned char>(*at) : -1;
}

}  // namespace

ScannedNumber scan_number(std::string_view text) noexcept {
  const char* at = text.data();
  const char* const end = at + text.size();
  // W.1: a carriage return is not among the leading blanks, though a decimal number ignores it.
  while (at != end && (*at == ' ' || *at == '\t' || *at == '\n')) ++at;
  ScannedNumber s;
  // W.2.
  if (at != end && *at == '&') {
    scan_radix(at + 1, end, s);
  } else {
    scan_decimal(at, end, s);
  }
  return s;
}

}  // namespace vornik
