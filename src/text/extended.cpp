#include "text/extended.hpp"

#include <bit>

namespace vornik {

namespace {

// u × 2^power in normal form.
constexpr Extended normalise(std::uint64_t u, std::int32_t power) noexcept {
  if (u == 0) return {};
  const int shift = std::countl_zero(u);
  return {u << shift, power + 63 - shift};
}

// x rounded to a binary format of `precision` significand bits whose least normal exponent is
// `least_exponent` and whose greatest is `greatest_exponent`, as the bits of that format without
// the sign (the exponent field follows the precision − 1 fraction bits).
template <int precision, int least_exponent, int greatest_exponent>
constexpr std::uint64_t round_to_binary(Extended x) noexcept {
  if (is_zero(x)) return 0;
  constexpr std::uint64_t infinity = std::uint64_t{greatest_exponent - least_exponent + 2}
                                     << (precision - 1);
  if (x.exponent > greatest_exponent) return infinity;
  // The result is r × 2^quantum with quantum the exponent of the last place kept; below the
  // normal range that place stays at the subnormal quantum and fewer bits are kept.
  const int below_normal = x.exponent < least_exponent ? least_exponent - x.exponent : 0;
  const int shift = 64 - precision + below_normal;  // at least 11
  std::uint64_t r = 0;
  if (shift < 64) {
    const std::uint64_t rest = x.significand & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    r = x.significand >> shift;
    if (rest > half || (rest == half && (r & 1) != 0)) ++r;
  } else if (shift == 64) {
    // The value lies in [quantum / 2, quantum): an exact half goes to the even zero.
    r = x.significand > (std::uint64_t{1} << 63) ? 1 : 0;
  }
  // With quantum = x.exponent − precision + 1 (or the subnormal one), the biased exponent field
  // is quantum − least_quantum, and adding r carries into it when rounding reaches the next
  // binade (also from the largest subnormal into the least normal value).
  const int quantum = x.exponent - (precision - 1) + below_normal;
  constexpr int least_quantum = least_exponent - (precision - 1);
  const std::uint64_t bits =
      (static_cast<std::uint64_t>(quantum - least_quantum) << (precision - 1)) + r;
  return bits > infinity ? infinity : bits;
}

}  // namespace

Extended widen_double(double value) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value) & 0x7FFFFFFFFFFFFFFFu;
  const std::uint64_t field = bits >> 52;
  const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFu;
  if (field == 0) return normalise(fraction, -1074);
  return normalise(fraction | (std::uint64_t{1} << 52), static_cast<std::int32_t>(field) - 1075);
}

double round_to_double(Extended x) noexcept {
  return std::bit_cast<double>(round_to_binary<53, -1022, 1023>(x));
}

float round_to_single(Extended x) noexcept {
  return std::bit_cast<float>(static_cast<std::uint32_t>(round_to_binary<24, -126, 127>(x)));
}

}  // namespace vornik
