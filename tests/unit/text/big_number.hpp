/*
 * Keeps a number as 32-bit limbs, least significant first, so that each step of the arithmetic
 * fits in 64 bits. Zero is the empty vector and the top limb is never zero; every operation
 * restores this, because the ordering compares limb counts first. compare_scaled builds on these
 * operations to compare values with negative powers without dividing.
 */
#pragma once

// Exact nonnegative whole numbers for checking derived constants: just multiplication by
// small factors, shifts and comparison.

#include <algorithm>
#include <compare>
#include <cstdint>
#include <vector>

namespace vornik::testing {

class BigNumber {
 public:
  explicit BigNumber(std::uint64_t n = 0) {
    while (n != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(n));
      n >>= 32;
    }
  }

  BigNumber& multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      // The largest t is (2^32 − 1)^2 + (2^32 − 1) = (2^32 − 1) × 2^32, still below 2^64, so no
      // carry is lost.
      const std::uint64_t t = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    // A factor of 0 leaves only zero limbs, which must go for the result to equal zero.
    trim();
    return *this;
  }

  BigNumber& add(std::uint32_t n) {
    std::uint64_t carry = n;
    for (auto& limb : limbs_) {
      if (carry == 0) break;
      const std::uint64_t t = std::uint64_t{limb} + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    return *this;
  }

  // Precondition: the number is at least n.
  BigNumber& subtract(std::uint32_t n) {
    std::uint64_t borrow = n;
    for (auto& limb : limbs_) {
      if (borrow == 0) break;
      const std::uint64_t t = std::uint64_t{limb} - borrow;
      limb = static_cast<std::uint32_t>(t);
      // A limb smaller than the borrow wraps round in 64 bits and fills the upper half: 0 − 1
      // stores 0xFFFFFFFF and borrows 1 from the next limb.
      borrow = (t >> 32) != 0 ? 1 : 0;
    }
    trim();
    return *this;
  }

  BigNumber& multiply_by_power_of_ten(int n) {
    for (int i = 0; i < n; ++i) multiply(10);
    return *this;
  }

  BigNumber& shift_left(int bits) {
    // Zero must stay empty: whole words put in below it would be zero limbs that count as size.
    if (limbs_.empty() || bits == 0) return *this;
    const auto words = static_cast<std::size_t>(bits / 32);
    const int rest = bits % 32;
    limbs_.insert(limbs_.begin(), words, 0u);
    // With no bits left over the loop must be skipped, as shifting a 32-bit limb right by 32 is
    // undefined.
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (std::size_t i = words; i < limbs_.size(); ++i) {
        const std::uint32_t limb = limbs_[i];
        limbs_[i] = (limb << rest) | carry;
        carry = limb >> (32 - rest);
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    return *this;
  }

  friend std::strong_ordering operator<=>(const BigNumber& a, const BigNumber& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() <=> b.limbs_.size();
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
    }
    return std::strong_ordering::equal;
  }
  friend bool operator==(const BigNumber& a, const BigNumber& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

// The sign of left × 2^a_power − right × 10^b_power (powers of either sign), exactly.
inline int compare_scaled(BigNumber left, int a_power, BigNumber right, int b_power) {
  // A negative power is moved to the other side as a positive one, which multiplies both sides by
  // the same factor and keeps the sign: left × 2^-3 against right becomes left against right ×
  // 2^3. The parameters are copies, so the caller's numbers stay as they were.
  if (a_power >= 0) {
    left.shift_left(a_power);
  } else {
    right.shift_left(-a_power);
  }
  if (b_power >= 0) {
    right.multiply_by_power_of_ten(b_power);
  } else {
    left.multiply_by_power_of_ten(-b_power);
  }
  const std::strong_ordering order = left <=> right;
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace vornik::testing
