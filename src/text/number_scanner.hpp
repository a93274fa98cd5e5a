#pragma once

#include <cstdint>
#include <string_view>

namespace vornik {

// What the scanner found at the start of a text: the number's parts, not yet a binary value.
struct ScannedNumber {
  enum class Kind : std::uint8_t { decimal, radix };

  Kind kind = Kind::decimal;
  bool negative = false;   // a "-" sign was taken
  bool any_digit = false;  // at least one digit (of the radix, for a radix literal)
  // Decimal: a digit other than 0 came; only then are digits, digit_count and scaling set.
  bool any_nonzero = false;
  // Decimal: a point or an exponent letter was taken, so the number is no whole number.
  bool point_or_exponent = false;
  // Decimal: the first digit_count (1 to 18) significant digits as a whole number; padded
  // with zeros to 18 digits they form the significand M, from 10^17 to 10^18 − 1.
  std::uint64_t digits = 0;
  int digit_count = 0;
  // Decimal: the number is M × 10^scaling, limited to −346 to 314.
  int scaling = 0;
  // Radix: the 32 bits formed by the digits, negated after a "-".
  std::uint32_t radix_bits = 0;
  // The character examined as the type suffix, −1 at the end of the text or the window.
  int suffix = -1;
};

// The limits of the scaling exponent: beyond them every significand underflows to zero or
// overflows, so the result is the same as with the exact exponent.
inline constexpr int least_scaling = -346;
inline constexpr int greatest_scaling = 314;

// The most significant digits a decimal number keeps.
inline constexpr int significant_digits = 18;

// How much of the text a number is read from, counted from its first character (for a radix
// literal, from the character after the prefix).
inline constexpr std::size_t number_window = 255;

// Any text of up to 32767 bytes: reads at most the leading blanks and one window, and never
// fails.
ScannedNumber scan_number(std::string_view text) noexcept;

}  // namespace vornik
