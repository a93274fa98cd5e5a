#pragma once

// What reading a text gives, in the program and in the x87 rendition, in one form that the
// checks compare: the error raised by the reading, else the double, and then the error raised
// by the store in single precision, else the single.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "error/run_time_error.hpp"
#include "text/parse_number.hpp"
#include "text/text.hpp"
#include "x87_oracle.hpp"

namespace vornik::exhaustive {

struct Outcome {
  int error = 0;  // at the reading
  std::uint64_t double_bits = 0;
  int store_error = 0;
  std::uint32_t single_bits = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline Outcome program_outcome(std::string_view text) {
  Outcome o;
  double d = 0;
  try {
    d = parse_number(Text(text));
  } catch (const RunTimeError& e) {
    o.error = e.code();
    return o;
  }
  o.double_bits = std::bit_cast<std::uint64_t>(d);
  try {
    o.single_bits = std::bit_cast<std::uint32_t>(store_single(d));
  } catch (const RunTimeError& e) {
    o.store_error = e.code();
  }
  return o;
}

inline Outcome oracle_outcome(std::string_view text) {
  Outcome o;
  const oracle::Reading r = oracle::parse_number(text);
  if (r.error != 0) {
    o.error = r.error;
    return o;
  }
  o.double_bits = std::bit_cast<std::uint64_t>(r.value);
  // 2^128 × (1 − 2^-25): from there on the store overflows.
  if (std::fabs(r.value) >= 0x1.FFFFFFp127) {
    o.store_error = 6;
  } else {
    o.single_bits = std::bit_cast<std::uint32_t>(static_cast<float>(r.value));
  }
  return o;
}

// How the outcomes of many texts fell, to show that the texts reach each of them.
struct Tally {
  std::uint64_t overflows = 0;
  std::uint64_t type_mismatches = 0;
  std::uint64_t store_overflows = 0;
  std::uint64_t zeros = 0;
  std::uint64_t subnormal_singles = 0;

  void count(const Outcome& o) noexcept {
    overflows += o.error == 6 ? 1 : 0;
    type_mismatches += o.error == 13 ? 1 : 0;
    store_overflows += o.store_error != 0 ? 1 : 0;
    const bool stored = o.error == 0 && o.store_error == 0;
    zeros += o.error == 0 && (o.double_bits << 1) == 0 ? 1 : 0;
    subnormal_singles +=
        stored && (o.single_bits & 0x7F800000u) == 0 && (o.single_bits & 0x7FFFFFu) != 0 ? 1 : 0;
  }
  void add(const Tally& t) noexcept {
    overflows += t.overflows;
    type_mismatches += t.type_mismatches;
    store_overflows += t.store_overflows;
    zeros += t.zeros;
    subnormal_singles += t.subnormal_singles;
  }
  void print() const {
    std::printf(
        "  overflow %llu, type mismatch %llu, overflow at the store %llu, zero %llu, "
        "subnormal single %llu\n",
        static_cast<unsigned long long>(overflows),
        static_cast<unsigned long long>(type_mismatches),
        static_cast<unsigned long long>(store_overflows), static_cast<unsigned long long>(zeros),
        static_cast<unsigned long long>(subnormal_singles));
  }
};

// The text with every byte outside printable ASCII, and the backslash, as \xNN.
inline std::string shown(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

inline void print_mismatch(const char* what, std::string_view text, const Outcome& got,
                           const Outcome& want) {
  std::printf(
      "MISMATCH on %s \"%s\":\n  program error %d double %016llX store error %d single %08X\n"
      "  oracle  error %d double %016llX store error %d single %08X\n",
      what, shown(text).c_str(), got.error, static_cast<unsigned long long>(got.double_bits),
      got.store_error, got.single_bits, want.error,
      static_cast<unsigned long long>(want.double_bits), want.store_error, want.single_bits);
}

}  // namespace vornik::exhaustive
