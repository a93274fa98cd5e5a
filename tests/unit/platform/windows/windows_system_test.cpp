/*
 * Holds the Windows system layer to the live process it runs in: command line, clock, environment
 * and version. The rule that cuts the program's name off a command line is a free function, tried
 * on literal lines first; the process's own tail is then compared with what that function gives.
 */
#include "windows_system.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace vornik::platform::windows {
namespace {

struct TailCase {
  const char* line;
  const char* tail;
};

TEST(CommandTail, TheNameIsSkippedByTheQuotingRulesAndTheRestKeptExactly) {
  const TailCase cases[] = {
      {"vornik.exe /i", " /i"},
      {"vornik /i ", " /i "},
      {"vornik.exe   /o", "   /o"},
      {"vornik\t/o", "\t/o"},
      {"vornik.exe", ""},
      {"", ""},
      {"\"C:\\Program Files\\vornik.exe\" /o", " /o"},
      {"\"C:\\Program Files\\vornik.exe\"/o", "/o"},
      {"\"vornik.exe /o", ""},  // a quote without its end takes the whole line
      {"vornik.exe \"a b\" /I", " \"a b\" /I"},
      {"vornik.exe \x81\xE9", " \x81\xE9"},
  };
  for (const TailCase& c : cases) {
    EXPECT_EQ(tail_of_command_line(c.line), c.tail) << c.line;
  }
}

// The tail's reader keeps only the end of an overlong one.
TEST(CommandTail, AnOverlongTailIsHandedOverWhole) {
  // The tail is 40,004 characters, and the whole of it is compared, so a cut at either end would
  // fail.
  const std::string tail = " " + std::string(40000, 'x') + " /i";
  EXPECT_EQ(tail_of_command_line("vornik.exe" + tail), tail);
}

TEST(CommandTail, TheProcessTailIsTheRestOfItsCommandLine) {
  WindowsSystem system;
  EXPECT_EQ(system.raw_command_tail(), tail_of_command_line(GetCommandLineA()));
}

TEST(Clock, TheLocalTimeOfDayWithHundredths) {
  WindowsSystem system;
  SYSTEMTIME before{};
  // Taken before the reading, so the reading's hour can only be the same or the next one; 23 may
  // turn to 0, hence the remainder by 24 below.
  GetLocalTime(&before);
  const ClockReading reading = system.read_local_clock();
  EXPECT_GE(reading.hours, 0);
  EXPECT_LE(reading.hours, 23);
  EXPECT_GE(reading.minutes, 0);
  EXPECT_LE(reading.minutes, 59);
  EXPECT_GE(reading.seconds, 0);
  EXPECT_LE(reading.seconds, 59);
  EXPECT_GE(reading.hundredths, 0);
  EXPECT_LE(reading.hundredths, 99);
  // The same clock as GetLocalTime: the same hour, unless the hour turned in between.
  EXPECT_TRUE(reading.hours == before.wHour || reading.hours == (before.wHour + 1) % 24);
}

TEST(Environment, SetEmptyLongAndMissingVariables) {
  WindowsSystem system;
  ASSERT_TRUE(SetEnvironmentVariableA("VORNIK_TEST_NO87", "  off"));
  EXPECT_EQ(system.environment("VORNIK_TEST_NO87"), std::optional<std::string>("  off"));
  // An empty value is still a set one: it must come back as an empty string, not as nullopt.
  ASSERT_TRUE(SetEnvironmentVariableA("VORNIK_TEST_NO87", ""));
  EXPECT_EQ(system.environment("VORNIK_TEST_NO87"), std::optional<std::string>(""));
  const std::string long_value(5000, 'v');
  ASSERT_TRUE(SetEnvironmentVariableA("VORNIK_TEST_NO87", long_value.c_str()));
  EXPECT_EQ(system.environment("VORNIK_TEST_NO87"), std::optional<std::string>(long_value));
  // A null value deletes the variable, so this checks the missing case and also leaves the
  // process's environment without it.
  ASSERT_TRUE(SetEnvironmentVariableA("VORNIK_TEST_NO87", nullptr));
  EXPECT_EQ(system.environment("VORNIK_TEST_NO87"), std::nullopt);
}

TEST(Version, PassesTheStartUpTest) {
  WindowsSystem system;
  const SystemVersion version = system.version();
  // The minor number counts only when the major is 2: 2.10 and 3.0 pass, 2.9 does not.
  EXPECT_TRUE(version.major > 2 || (version.major == 2 && version.minor >= 10));
}

}  // namespace
}  // namespace vornik::platform::windows
