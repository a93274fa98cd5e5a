#include "text/decimal_scaling.hpp"

#include <bit>

#include "text/run_time_error.hpp"

namespace vornik {

namespace detail {
constinit const DecimalPowers decimal_powers = make_decimal_powers();
}  // namespace detail

namespace {

// 2^1024 × (1 − 2^-54), the least extended value that rounds to infinity in double precision:
// half a unit in the last place above the largest finite double.
constexpr Extended double_overflow = {0xFFFFFFFFFFFFFC00u, 1023};

// How far, in units of the 64th significant bit, the steps' rounded y and the one exact
// product below can lie apart: each is within 6 × 2^-64 of M × 10^N (six roundings of at most
// 2^-64 each: three products and three entries), so 12 units, and 24 leaves room to spare.
constexpr std::uint64_t rounding_slack = 24;

}  // namespace

double scale_decimal_by_steps(std::uint64_t significand, int scaling) {
  const Extended y = scale_by_power_of_ten(widen_whole(significand), scaling);
  if (!less_than(y, double_overflow)) raise_run_time_error(error_code::overflow);
  return round_to_double(y);
}

double scale_decimal(std::uint64_t digits, int digit_count, int scaling) {
  // One exact product of M and a power within 6 × 2^-64 of 10^N. Where its 11 bits below the
  // double's 53 stay more than the slack away from the half-way pattern 0x400, the steps' y
  // rounds the same way, to the same double; nearer to it, and outside the normal range, the
  // steps decide.
  // M × 10^N is the digits times 10^(N + 18 − digit_count).
  const Extended m = widen_whole(digits);
  const Extended power = detail::decimal_powers[static_cast<std::size_t>(
      scaling + significant_digits - digit_count - least_scaling)];
  const Product128 p = umul128(m.significand, power.significand);
  const std::uint64_t shift = ~p.high >> 63;
  const std::uint64_t top = (p.high << shift) | ((p.low >> 63) & shift);
  const std::int32_t exponent = m.exponent + power.exponent + 1 - static_cast<std::int32_t>(shift);
  const std::uint64_t below = top & 0x7FF;
  const bool near_half = below + rounding_slack >= 0x400 && below <= 0x400 + rounding_slack;
  if (near_half || exponent < -1022 || exponent > 1022) {
    return scale_decimal_by_steps(padded_significand(digits, digit_count), scaling);
  }
  // A normal double: round the 64 bits to 53, clear of the tie. Carrying into the next binade
  // carries into the exponent field too.
  const std::uint64_t kept = (top >> 11) + (below > 0x400 ? 1 : 0);
  const std::uint64_t bits = (static_cast<std::uint64_t>(exponent + 1022) << 52) + kept;
  return std::bit_cast<double>(bits);
}

}  // namespace vornik
