#pragma once

#include <array>

#include "extended.hpp"

namespace vornik {

// 10^1 to 10^7, 10^8 to 10^56 by eights, 10^64 to 10^320 by sixty-fours, and the reciprocals by
// the same steps: each entry is the extended value nearest to the true power. Index d − 1 holds
// d × 1, index 6 + d holds d × 8 and index 13 + d holds d × 64, for the octal digit d.
struct PowerOfTenTable {
  std::array<Extended, 19> powers;
  std::array<Extended, 19> reciprocals;
};

// Generated with exact rational arithmetic: for each power p = 10^j (or 10^-j), exponent is
// floor(log2 p) and significand is p × 2^(63 − exponent) rounded to the nearest whole number,
// ties to even (no tie occurs). The unit tests recompute every entry with exact integers.
// 10^1 to 10^24 are exact; the others are not.
inline constexpr PowerOfTenTable power_of_ten_table = {
    {{
        {0xA000000000000000, 3},     // 1e1
        {0xC800000000000000, 6},     // 1e2
        {0xFA00000000000000, 9},     // 1e3
        {0x9C40000000000000, 13},    // 1e4
        {0xC350000000000000, 16},    // 1e5
        {0xF424000000000000, 19},    // 1e6
        {0x9896800000000000, 23},    // 1e7
        {0xBEBC200000000000, 26},    // 1e8
        {0x8E1BC9BF04000000, 53},    // 1e16
        {0xD3C21BCECCEDA100, 79},    // 1e24
        {0x9DC5ADA82B70B59E, 106},   // 1e32
        {0xEB194F8E1AE525FD, 132},   // 1e40
        {0xAF298D050E4395D7, 159},   // 1e48
        {0x82818F1281ED44A0, 186},   // 1e56
        {0xC2781F49FFCFA6D5, 212},   // 1e64
        {0x93BA47C980E98CE0, 425},   // 1e128
        {0xE070F78D3927556B, 637},   // 1e192
        {0xAA7EEBFB9DF9DE8E, 850},   // 1e256
        {0x81842F29F2CCE376, 1063},  // 1e320
    }},
    {{
        {0xCCCCCCCCCCCCCCCD, -4},     // 1e-1
        {0xA3D70A3D70A3D70A, -7},     // 1e-2
        {0x83126E978D4FDF3B, -10},    // 1e-3
        {0xD1B71758E219652C, -14},    // 1e-4
        {0xA7C5AC471B478423, -17},    // 1e-5
        {0x8637BD05AF6C69B6, -20},    // 1e-6
        {0xD6BF94D5E57A42BC, -24},    // 1e-7
        {0xABCC77118461CEFD, -27},    // 1e-8
        {0xE69594BEC44DE15B, -54},    // 1e-16
        {0x9ABE14CD44753B53, -80},    // 1e-24
        {0xCFB11EAD453994BA, -107},   // 1e-32
        {0x8B61313BBABCE2C6, -133},   // 1e-40
        {0xBB127C53B17EC159, -160},   // 1e-48
        {0xFB158592BE068D2F, -187},   // 1e-56
        {0xA87FEA27A539E9A5, -213},   // 1e-64
        {0xDDD0467C64BCE4A1, -426},   // 1e-128
        {0x91FF83775423CC06, -638},   // 1e-192
        {0xC0314325637A193A, -851},   // 1e-256
        {0xFD00B897478238D1, -1064},  // 1e-320
    }},
};

// The greatest magnitude of n that the table covers: octal 577.
inline constexpr int max_power_of_ten = 383;

namespace detail {

// The table by octal place: [reciprocal][place][digit], place 0 for d × 1, 1 for d × 8 and 2
// for d × 64, so that a digit indexes its entry directly. Digit 0 (and digits 6 and 7 of the
// third place) hold exactly 1; the scaling never multiplies by them.
using OctalSteps = std::array<std::array<std::array<Extended, 8>, 3>, 2>;

constexpr OctalSteps make_octal_steps() {
  OctalSteps steps{};
  for (int down = 0; down < 2; ++down) {
    const auto& entries = down != 0 ? power_of_ten_table.reciprocals : power_of_ten_table.powers;
    for (auto& place : steps[static_cast<std::size_t>(down)])
      place[0] = {std::uint64_t{1} << 63, 0};
    for (std::size_t d = 1; d < 8; ++d) {
      steps[static_cast<std::size_t>(down)][0][d] = entries[d - 1];
      steps[static_cast<std::size_t>(down)][1][d] = entries[6 + d];
      // Digits 6 and 7 of the third place lie beyond |n| ≤ 383.
      if (d <= 5) steps[static_cast<std::size_t>(down)][2][d] = entries[13 + d];
    }
  }
  return steps;
}

inline constexpr OctalSteps octal_steps = make_octal_steps();

}  // namespace detail

// x × 10^n for |n| ≤ 383: one rounded product per nonzero octal digit of |n|, lowest place
// first, with the reciprocal entries for a negative n.
constexpr Extended scale_by_power_of_ten(Extended x, int n) noexcept {
  const bool down = n < 0;
  const unsigned magnitude = down ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  const auto& steps = detail::octal_steps[down ? 1 : 0];
  if ((magnitude & 7u) != 0) x = multiply(x, steps[0][magnitude & 7u]);
  if ((magnitude & 070u) != 0) x = multiply(x, steps[1][(magnitude >> 3) & 7u]);
  if (magnitude >= 64) x = multiply(x, steps[2][(magnitude >> 6) & 7u]);
  return x;
}

}  // namespace vornik
