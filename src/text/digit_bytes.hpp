#pragma once

#include <cstdint>

namespace vornik {

// The seven decimal digits of v < 10^7 as digit values (0 to 9) in bytes 0 to 6, the most
// significant first, and 0 in byte 7. Each lane holds its part without overflow:
// 10486 / 2^20 divides a lane below 10^4 by 100, and 103 / 2^10 one below 100 by 10 (both
// exact over those ranges; the unit tests check every v).
constexpr std::uint64_t digit_bytes(std::uint32_t v) noexcept {
  const std::uint64_t upper = v / 10000;  // the first three digits
  const std::uint64_t lower = v % 10000;  // the last four
  std::uint64_t x = upper | (lower << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Fu;
  x = ((x - hundreds * 100) << 16) | hundreds;
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Fu;
  x = ((x - tens * 10) << 8) | tens;
  // Byte 0 is the leading zero of the four-digit upper lane.
  return x >> 8;
}

}  // namespace vornik
