#pragma once

#include <array>

#include "text/extended.hpp"

namespace vornik {

// 10^1 to 10^7, 10^8 to 10^56 by eights, 10^64 to 10^320 by sixty-fours, and the reciprocals by
// the same steps: each entry is the extended value nearest to the true power. Index d − 1 holds
// d × 1, index 6 + d holds d × 8 and index 13 + d holds d × 64, for the octal digit d.
struct PowerOfTenTable {
  std::array<Extended, 19> powers;
  std::array<Extended, 19> reciprocals;
};

extern const PowerOfTenTable power_of_ten_table;

// The exponent of each table entry, in index order.
inline constexpr std::array<int, 19> power_of_ten_table_exponents = {
    1, 2, 3, 4, 5, 6, 7, 8, 16, 24, 32, 40, 48, 56, 64, 128, 192, 256, 320};

// The greatest magnitude of n that the table covers: octal 577.
inline constexpr int max_power_of_ten = 383;

// x × 10^n for |n| ≤ 383: one rounded product per nonzero octal digit of |n|, lowest place
// first, with the reciprocal entries for a negative n.
inline Extended scale_by_power_of_ten(Extended x, int n) noexcept {
  const bool down = n < 0;
  const auto& entries = down ? power_of_ten_table.reciprocals : power_of_ten_table.powers;
  const unsigned magnitude = down ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  if (const unsigned d = magnitude & 7u; d != 0) x = multiply(x, entries[d - 1]);
  if (const unsigned d = (magnitude >> 3) & 7u; d != 0) x = multiply(x, entries[6 + d]);
  // For |n| ≤ 383 the third digit is at most 5, the last entry.
  if (const unsigned d = (magnitude >> 6) & 7u; d != 0) x = multiply(x, entries[13 + d]);
  return x;
}

}  // namespace vornik
