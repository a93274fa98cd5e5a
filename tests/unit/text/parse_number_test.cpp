#include "text/parse_number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "error/run_time_error.hpp"
#include "support/error_of.hpp"

namespace vornik {
namespace {

using testing::error_of;

// The outcome of reading a text and storing it in single precision: the stored bits, or the
// code of the error raised on the way (by the reading or by the store).
struct Outcome {
  std::optional<std::uint32_t> bits;
  int error = 0;  // 0: none
  bool raised_by_store = false;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome read_and_store(std::string_view text) {
  Outcome o;
  double d = 0;
  try {
    d = parse_number(Text(text));
  } catch (const RunTimeError& e) {
    o.error = e.code();
    return o;
  }
  try {
    o.bits = std::bit_cast<std::uint32_t>(store_single(d));
  } catch (const RunTimeError& e) {
    o.error = e.code();
    o.raised_by_store = true;
  }
  return o;
}

Outcome stored(std::uint32_t bits) {
  return {bits, 0, false};
}
Outcome fails(int code) {
  return {std::nullopt, code, false};
}
Outcome fails_at_store(int code) {
  return {std::nullopt, code, true};
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  if (o.bits) return out << "stored " << std::hex << *o.bits << std::dec;
  return out << "error " << o.error << (o.raised_by_store ? " at the store" : "");
}

struct ReadCase {
  std::string text;
  Outcome expected;
};

const std::string blanks_100(100, ' ');
const std::string blanks_300(300, ' ');

const ReadCase golden[] = {
    {"07", stored(0x40E00000)},
    {"45", stored(0x42340000)},
    {" 723.5", stored(0x4434E000)},
    {"723.5 ", stored(0x4434E000)},
    {"1439.983", stored(0x44B3FF75)},
    {"1.666667E-02", stored(0x3C88888A)},
    {"-1378.5", stored(0xC4AC5000)},
    {"", stored(0x00000000)},
    {"12:", stored(0x41400000)},
    {"1E3", stored(0x447A0000)},
    {"1e3", stored(0x447A0000)},
    {"1D3", stored(0x447A0000)},
    {"1,5", stored(0x3F800000)},
    {"-0", stored(0x00000000)},
    {"  -  5", stored(0xC0A00000)},
    {"1 2 3", stored(0x42F60000)},
    {".5", stored(0x3F000000)},
    {"5.", stored(0x40A00000)},
    {"..5", stored(0x00000000)},
    {"1.2.3", stored(0x3F99999A)},
    {"1E", stored(0x3F800000)},
    {"1E+", stored(0x3F800000)},
    {"E5", stored(0x00000000)},
    {"+5", stored(0x40A00000)},
    {"--5", stored(0x00000000)},
    {"1234567890123456789.5", stored(0x5D891088)},
    {"3.4028235E38", stored(0x7F7FFFFF)},
    {"3.4028236E38", fails_at_store(error_code::overflow)},
    {"1E39", fails_at_store(error_code::overflow)},
    {"1E-50", stored(0x00000000)},
    {"-1E-50", stored(0x80000000)},
    {"1E400", fails(error_code::overflow)},
    {"1E-40000", stored(0x00000000)},
    // Exponents far past the ceiling, whose digits would overflow any counter kept of them.
    {"1E99999999999", fails(error_code::overflow)},
    {"1E-99999999999", stored(0x00000000)},
    {"&H1F", stored(0x41F80000)},
    {"&h1f", stored(0x41F80000)},
    {"&HFFFF", stored(0xBF800000)},
    {"&HFFFF&", stored(0x477FFF00)},
    {"&H10000", stored(0x47800000)},
    {"&O17", stored(0x41700000)},
    {"&17", stored(0x41700000)},
    {"&18", stored(0x3F800000)},
    {"&H 1F", stored(0x00000000)},
    {"&", stored(0x00000000)},
    {"12%", stored(0x41400000)},
    {"12 %", stored(0x41400000)},
    {"12&", stored(0x41400000)},
    {"12#", stored(0x41400000)},
    {"1.5!", stored(0x3FC00000)},
    {"1.5%", fails(error_code::type_mismatch)},
    {"40000%", fails(error_code::type_mismatch)},
    {"1E3%", fails(error_code::type_mismatch)},
    {"%", fails(error_code::type_mismatch)},
    {"1.5&", fails(error_code::type_mismatch)},
    // The window of 255 characters: the exponent beyond it is not read.
    {"5" + blanks_300 + "E2", stored(0x40A00000)},
    {"5" + blanks_100 + "E2", stored(0x43FA0000)},
    // A carriage return is no leading blank, so the "&" is a suffix after no digit.
    {"\r&H10", fails(error_code::type_mismatch)},
    {" &H10", stored(0x41800000)},
    {"\t&H10", stored(0x41800000)},
    {"\n&H10", stored(0x41800000)},
    // The readings of a radix literal.
    {"&H8000", stored(0xC7000000)},
    {"&HFFFFFFFF", stored(0xBF800000)},
    {"&H-1F", stored(0xC1F80000)},
    {"&H+1F", stored(0x41F80000)},
    {"&H-0", stored(0x00000000)},
    {"&O-1", stored(0xBF800000)},  // 0xFFFFFFFF as 32 bits signed
    {"&H80000000", stored(0xCF000000)},
    {"&H7FFFFFFF", stored(0x4F000000)},
    {"&HG", stored(0x00000000)},
    {"&9", stored(0x00000000)},
    {"&o7", stored(0x40E00000)},
    {"&H1F 2", stored(0x41F80000)},
};

TEST(ParseNumber, GoldenReadings) {
  for (const ReadCase& c : golden) {
    EXPECT_EQ(read_and_store(c.text), c.expected) << '"' << c.text << '"';
  }
}

// D.1: a blank of any of the four kinds put anywhere into a decimal text (short enough to stay
// inside the window) changes nothing, whether it falls among the leading blanks, inside the
// number or before its suffix (a carriage return first only starts the decimal number one
// character earlier).
TEST(ParseNumber, BlanksInsideADecimalNumberChangeNothing) {
  const std::string blanks = " \t\r\n";
  for (const ReadCase& c : golden) {
    const std::size_t first = c.text.find_first_not_of(" \t\n");
    if (c.text.size() > 200 || (first != std::string::npos && c.text[first] == '&')) continue;
    for (std::size_t at = 0; at <= c.text.size(); ++at) {
      const char blank = blanks[at % blanks.size()];
      std::string with_blank = c.text;
      with_blank.insert(at, 1, blank);
      EXPECT_EQ(read_and_store(with_blank), c.expected)
          << '"' << c.text << "\" with " << static_cast<int>(blank) << " at " << at;
    }
  }
}

TEST(ParseNumber, GoldenDoubleResults) {
  const struct {
    const char* text;
    double result;
  } cases[] = {
      {"1439.983", 1439.983},
      {"1.666667E-02", 0.01666667},
      {"1234567890123456789.5", 1234567890123456768.0},
      {"3.4028235E38", 3.4028235e38},
      {"3.4028236E38", 3.4028236e38},
      {"1E39", 1e39},
      {"1E-50", 1e-50},
      {"-1E-50", -1e-50},
      {"&HFFFF&", 65535.0},
      {"&HFFFFFFFF", -1.0},
      {"-1378.5", -1378.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number(Text(c.text)), c.result) << c.text;
  }
  // Zero keeps the sign of a "-" only when it comes from a digit other than 0.
  EXPECT_FALSE(std::signbit(parse_number(Text("-0"))));
  EXPECT_FALSE(std::signbit(parse_number(Text("-0.000E5"))));
  EXPECT_TRUE(std::signbit(parse_number(Text("-1E-400"))));
  EXPECT_TRUE(std::signbit(parse_number(Text("-1E-40000"))));
}

TEST(ParseNumber, TypeSuffixLimits) {
  const ReadCase cases[] = {
      {"32767%", stored(0x46FFFE00)},
      {"-32768%", stored(0xC7000000)},
      {"32768%", fails(error_code::type_mismatch)},
      {"-32769%", fails(error_code::type_mismatch)},
      {"0%", stored(0)},
      {"-0%", stored(0)},
      {"000000000000000000000000012%", stored(0x41400000)},
      {"2147483647&", stored(0x4F000000)},
      {"-2147483648&", stored(0xCF000000)},
      {"2147483648&", fails(error_code::type_mismatch)},
      {"-2147483649&", fails(error_code::type_mismatch)},
      {"99999999999999999999999&", fails(error_code::type_mismatch)},
      {"1E0&", fails(error_code::type_mismatch)},
      {"5.%", fails(error_code::type_mismatch)},
      {"..%", fails(error_code::type_mismatch)},  // the second point is taken
      {"1..%", stored(0x3F800000)},               // it is not: the suffix is the point
      {"-%", fails(error_code::type_mismatch)},
      {"&H8000%", stored(0xC7000000)},
      {"&HFFFFFFFF%", stored(0xBF800000)},
      {"&H10000%", fails(error_code::type_mismatch)},
      {"&H-80000000&", stored(0xCF000000)},
      {"&HFFFF&", stored(0x477FFF00)},
      {"&%", fails(error_code::type_mismatch)},
      {"&H&", fails(error_code::type_mismatch)},
      {"&H1F %", stored(0x41F80000)},  // nothing may stand between a literal and its suffix
      {"&H1F!", stored(0x41F80000)},
      {"1E400%", fails(error_code::overflow)},
      // Eight digits, or seven and a point.
      {"12345678&", stored(0x4B3C614E)},
      {"-12345678&", stored(0xCB3C614E)},
      {"12345678%", fails(error_code::type_mismatch)},
      {"1234.567&", fails(error_code::type_mismatch)},
      {"0.1234567%", fails(error_code::type_mismatch)},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(read_and_store(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseNumber, TextsThatReadTheSame) {
  const struct {
    std::string text;
    std::string same_as;
  } cases[] = {
      // Digits after the 18th are dropped, not rounded, but move the point.
      {"12345678901234567899", "123456789012345678E2"},
      {"1.23456789012345678999", "1.23456789012345678"},
      {"0.000123456789012345678999", "123456789012345678E-21"},
      {"000123.4500", "123.45"},
      {"1.5E+2", "150"},
      {"15E-1", "1.5"},
      {"1 . 5 e - 1", ".15"},
      {"1\r\n2", "12"},
      {"1E00000000000000000000000002", "100"},
      // The exponent stops growing at 32767 and the scaling is limited: still no overflow.
      {"0." + std::string(200, '0') + "1E300", "1E99"},
      {"0." + std::string(250, '0') + "1E300", "1E-248"},  // the window ends after "1E3"
      {"1" + std::string(254, '0'), "1E254"},
      {"1" + std::string(300, '0'), "1E254"},
      {std::string(1000, ' ') + "5", "5"},
      {"-1E-99999999999", "-1E-400"},
  };
  for (const auto& c : cases) {
    const double a = parse_number(Text(c.text));
    const double b = parse_number(Text(c.same_as));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b))
        << c.text << " vs " << c.same_as;
  }
  EXPECT_EQ(error_of([] { parse_number(Text("1E99999999999")); }), error_code::overflow);
  EXPECT_EQ(parse_number(Text("&H" + std::string(255, '0') + "1")), 0.0);
  EXPECT_EQ(parse_number(Text("&H" + std::string(254, '0') + "1")), 1.0);
}

TEST(ParseNumber, DoubleRangeEdges) {
  const struct {
    const char* text;
    double result;
  } cases[] = {
      {"1.7976931348623157E308", 1.7976931348623157e308},
      {"17976931348623157E292", 1.7976931348623157e308},
      {"4.9406564584124654E-324", 0x1p-1074},
      // 5 × 10^-324 rounds to the least subnormal, 2 × 10^-324 (below half of it) to zero.
      {"5E-324", 0x1p-1074},
      {"2E-324", 0.0},
      {"2.2250738585072014E-308", 0x1p-1022},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number(Text(c.text)), c.result) << c.text;
  for (const char* beyond : {"1.8E308", "1E309", "-1E309"}) {
    EXPECT_EQ(error_of([&] { parse_number(Text(beyond)); }), error_code::overflow) << beyond;
  }
}

TEST(StoreSingle, OverflowThresholdAndSubnormals) {
  // 2^128 × (1 − 2^-25) is the first double that rounds beyond the largest single.
  EXPECT_EQ(store_single(0x1.FFFFFEFFFFFFFp127), 0x1.FFFFFEp127f);
  for (const double beyond : {0x1.FFFFFFp127, -0x1.FFFFFFp127, 1e39, 1e300}) {
    EXPECT_EQ(error_of([&] { store_single(beyond); }), error_code::overflow) << beyond;
  }
  EXPECT_EQ(store_single(0x1p-149), 0x1p-149f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(store_single(-0x1p-150)), 0x80000000u);  // a tie: even
  EXPECT_EQ(store_single(0x1.000001p-150), 0x1p-149f);
}

TEST(ParseNumber, AnyTextOfUpToTheLimitIsReadWithoutHarm) {
  std::mt19937 random(1234);
  const char alphabet[] = " \t\r\n+-.0123456789eEdDhHoO&%!#,:aF";
  for (int i = 0; i < 2000; ++i) {
    const std::size_t length = i < 10 ? Text::max_length : random() % 600;
    std::string s(length, ' ');
    for (char& c : s) {
      c = i % 2 == 0 ? alphabet[random() % (sizeof alphabet - 1)]
                     : static_cast<char>(random() % 256);
    }
    try {
      const double d = parse_number(Text(s));
      EXPECT_TRUE(std::isfinite(d));
    } catch (const RunTimeError& e) {
      EXPECT_TRUE(e.code() == error_code::overflow || e.code() == error_code::type_mismatch);
    }
  }
}

}  // namespace
}  // namespace vornik
