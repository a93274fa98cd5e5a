/*
 * Checks the text value, a byte string of at most 32767 characters, and the functions that cut,
 * join, lower and compare it, along with the reading of a raw command tail. Results are compared
 * byte for byte, so case, trailing blanks and bytes above 0x7F all count. Refused calls run inside
 * a lambda under error_of, which yields the error code to compare. The tests share no state and
 * can run in any order.
 */
#include "text/text.hpp"

#include <gtest/gtest.h>

#include "support/error_of.hpp"

#include <string>

#include "error/run_time_error.hpp"

namespace vornik {
namespace {

Text T(std::string_view s) {
  return Text(s);
}

using testing::error_of;

TEST(CommandTail, ReadsAsTheSystemDoes) {
  using namespace std::string_literals;  // "..."s keeps a NUL inside the text
  struct Case {
    std::string raw;
    std::string expected;
  };
  // Leading spaces go, but a leading tab and a trailing space stay. Letters a to z become
  // capitals, while the byte 0xE9 passes through unchanged.
  const Case cases[] = {
      {" /i\r", "/I"},
      {"   /o\r", "/O"},
      {"/i\r", "/I"},
      {"\t/i\r", "\t/I"},
      {" /i \r", "/I "},
      {" report /o\r", "REPORT /O"},
      {"\r", ""},
      {"    \r", ""},
      {"", ""},
      {" a\xE9z\r", "A\xE9Z"},
      {" ab\0cd\r"s, "AB"},  // the tail ends at the NUL: "cd" is not part of it
      {" ab\rcd", "AB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_command_tail(c.raw).bytes(), c.expected) << c.raw;
  }
}

// A tail longer than a text holds keeps its end, cut where the tail ends: at its first CR or
// NUL, whatever follows.
TEST(CommandTail, OverlongTailKeepsItsEnd) {
  const std::string x(40000, 'x');
  struct Case {
    std::string raw;
    std::size_t length;
    std::string_view end;
  };
  // Without its leading blank, the second row holds 32766 + 2 = 32768 characters, one too many, so
  // one "X" is lost at the front. The third holds 32769 and ends in "I ", since the blank before
  // the CR counts. The fourth fits exactly at 32767.
  const Case cases[] = {
      {" " + x + "/o", Text::max_length, "/O"},
      {" " + x.substr(0, 32766) + "/i\r", Text::max_length, "/I"},
      {" " + x.substr(0, 32766) + "/i \r", Text::max_length, "I "},
      {" " + x.substr(0, 32765) + "/i", Text::max_length, "/I"},
      {" /o\r" + x + "/i", 2, "/O"},
      {" /o" + std::string(1, '\0') + x + "/i", 2, "/O"},
      {"    " + x + "/i\r" + x, Text::max_length, "/I"},
  };
  for (const Case& c : cases) {
    const Text tail = read_command_tail(c.raw);
    EXPECT_EQ(tail.length(), c.length) << c.raw.substr(0, 8);
    EXPECT_EQ(right_part(tail, 2).bytes(), c.end) << c.raw.substr(0, 8);
  }
}

// Positions count from 1: start 4 and count 2 take characters 4 and 5, "05". A count past the end
// gives what is there, and a start past the end gives an empty text.
TEST(TextParts, LeftRightMiddle) {
  const Text time = T("08:05:09");
  EXPECT_EQ(left_part(time, 2).bytes(), "08");
  EXPECT_EQ(middle_part(time, 4, 2).bytes(), "05");
  EXPECT_EQ(right_part(time, 2).bytes(), "09");
  EXPECT_EQ(right_part(T("/I"), 2).bytes(), "/I");
  EXPECT_EQ(right_part(T("X"), 2).bytes(), "X");
  EXPECT_EQ(right_part(T(""), 2).bytes(), "");
  EXPECT_EQ(left_part(time, 0).bytes(), "");
  EXPECT_EQ(left_part(time, 100).bytes(), "08:05:09");
  EXPECT_EQ(middle_part(T("08:0"), 4, 2).bytes(), "0");
  EXPECT_EQ(middle_part(T("08"), 4, 2).bytes(), "");
  EXPECT_EQ(middle_part(time, 1, 3).bytes(), "08:");
  EXPECT_EQ(middle_part(time, 7, 0).bytes(), "");
}

TEST(TextParts, NegativeCountsAndStartBelowOneAreIllegal) {
  const Text t = T("abc");
  EXPECT_EQ(error_of([&] { left_part(t, -1); }), error_code::illegal_function_call);
  EXPECT_EQ(error_of([&] { right_part(t, -1); }), error_code::illegal_function_call);
  EXPECT_EQ(error_of([&] { middle_part(t, 0, 2); }), error_code::illegal_function_call);
  EXPECT_EQ(error_of([&] { middle_part(t, 1, -1); }), error_code::illegal_function_call);
}

TEST(LowerCase, OnlyAsciiCapitalsChange) {
  EXPECT_EQ(lower_case(T("/I")).bytes(), "/i");
  EXPECT_EQ(lower_case(T("I ")).bytes(), "i ");
  // "@" and "[" stand just before "A" and just after "Z", so a range wrong by one would show here.
  EXPECT_EQ(lower_case(T("AZ@[\xC9\x80")).bytes(), "az@[\xC9\x80");
  EXPECT_EQ(lower_case(T("")).bytes(), "");
}

TEST(TextEquals, ExactBytesOnly) {
  EXPECT_TRUE(text_equals(T("/i"), T("/i")));
  EXPECT_FALSE(text_equals(T("/i"), T("/I")));
  EXPECT_FALSE(text_equals(T("/i "), T("/i")));
  EXPECT_FALSE(text_equals(T(""), T("/i")));
  EXPECT_TRUE(text_equals(T(""), T("")));
}

TEST(Concatenate, JoinsUpToTheLimit) {
  const Text a(std::string(32000, 'a'));
  const Text b(std::string(767, 'b'));
  // 32000 + 767 is exactly 32767; one more byte is refused. Indexing counts from 0, unlike
  // middle_part, so the seam lies between 31999 and 32000.
  const Text joined = concatenate(a, b);
  EXPECT_EQ(joined.length(), 32767u);
  EXPECT_EQ(joined[31999], 'a');
  EXPECT_EQ(joined[32000], 'b');
  const Text c(std::string(768, 'c'));
  EXPECT_EQ(error_of([&] { concatenate(a, c); }), error_code::illegal_function_call);
  EXPECT_EQ(concatenate(T("In > "), T("x")).bytes(), "In > x");
}

TEST(TextValue, LongerThanTheLimitIsRefused) {
  // Construction raises an error for an overlong string, whereas read_command_tail shortens one.
  EXPECT_EQ(error_of([] { Text(std::string(32768, 'x')); }), error_code::illegal_function_call);
  EXPECT_EQ(Text(std::string(32767, 'x')).length(), 32767u);
}

}  // namespace
}  // namespace vornik
