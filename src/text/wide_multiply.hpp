#pragma once

#include <cstdint>

namespace vornik {

// The full 128-bit product of two 64-bit words, as two halves.
struct Product128 {
  std::uint64_t high;
  std::uint64_t low;
};

// Schoolbook product on 32-bit halves: the route for compilers without a 128-bit integer type.
// Each partial product is below 2^64 and each sum of a partial product and two 32-bit carries
// stays below 2^64 too, so nothing is lost.
constexpr Product128 umul128_generic(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t a_lo = a & 0xFFFFFFFFu;
  const std::uint64_t a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xFFFFFFFFu;
  const std::uint64_t b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo;
  const std::uint64_t hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi;
  const std::uint64_t hi_hi = a_hi * b_hi;
  const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
  return {hi_hi + (hi_lo >> 32) + (middle >> 32), (middle << 32) | (lo_lo & 0xFFFFFFFFu)};
}

constexpr Product128 umul128(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
  // GCC and Clang on every 64-bit target we build for (x86-64, aarch64, mingw-w64).
  __extension__ using u128 = unsigned __int128;
  const u128 p = static_cast<u128>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
  return umul128_generic(a, b);
#endif
}

}  // namespace vornik
