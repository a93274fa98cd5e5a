#include "text/decimal_digits.hpp"

#include "text/powers_of_ten.hpp"

namespace vornik {

namespace {

// 922 × 2^-64 is 0.49982 of a unit in the 16th decimal place of a value in [0.1, 1): adding it
// and truncating rounds to 16 places, an exact half downwards.
constexpr std::uint64_t nudge = 922;

constexpr std::uint64_t ten_to_the_16 = 10'000'000'000'000'000;

}  // namespace

SixteenDigits sixteen_digits(Extended m) noexcept {
  // Step 3: k is floor(log10 m) + 1 or one less.
  int k = estimate_decimal_exponent(m.exponent + extended_bias,
                                    static_cast<std::uint32_t>(m.significand >> 56));

  // Step 4: y = m / 10^k lies in [0.1, 10), give or take the roundings.
  Extended y = scale_by_power_of_ten(m, -k);

  // Step 5: from 1 − 922 × 2^-64 upwards the estimate was one short.
  if (y.exponent >= 0 || (y.exponent == -1 && y.significand >= 0 - nudge)) {
    ++k;
    y = multiply(y, power_of_ten_table.reciprocals[0]);
  }

  // Step 6: the 72-bit fraction F = (y + 922 × 2^-64) × 2^72, as high and low words. Here y
  // lies in [0.09, 1), so its exponent is −4 to −1 and the shift 5 to 8 loses no bit; the sum
  // stays below 2^72.
  const int shift = y.exponent + 9;
  std::uint64_t low = y.significand << shift;
  std::uint64_t high = y.significand >> (64 - shift);
  low += nudge << 8;
  if (low < (nudge << 8)) ++high;

  // Step 7: sixteen exact multiplications by ten, each taking the whole part as the next
  // digit, yield the digits of floor(F × 10^16 / 2^72); one wide product gives them at once.
  // F × 10^16 < 2^126, so the high word of the product takes high × 10^16 without carrying out.
  const Product128 p = umul128(low, ten_to_the_16);
  const std::uint64_t top = p.high + high * ten_to_the_16;
  return {top >> 8, k};
}

}  // namespace vornik
