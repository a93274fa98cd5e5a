/*
 * Checks the wording of run-time errors: the whole report line for a code and a location, and the
 * bare text for a code. A code with no text of its own, such as 1 or 255, still gives a complete
 * line, with Unprintable error in place of the name.
 */
#include "io/error_report.hpp"

#include <gtest/gtest.h>

namespace vornik {
namespace {

TEST(ReportLine, NamesTheErrorModuleAndLocation) {
  struct Case {
    int code;
    ErrorLocation location;
    const char* line;
  };
  // Both halves of the address are printed as four upper-case hexadecimal digits with leading
  // zeros, so 0x00B2 gives 00B2.
  const Case cases[] = {
      {53, {0x0C6F, 0x00B2}, "File not found in module VORNIK11 at address 0C6F:00B2"},
      {62, {0x0C6F, 0x00C7}, "Input past end of file in module VORNIK11 at address 0C6F:00C7"},
      {75, {0xABCD, 0xEF01}, "Path/File access error in module VORNIK11 at address ABCD:EF01"},
      {72, {0, 0}, "Disk-media error in module VORNIK11 at address 0000:0000"},
      {1, {0x0C6F, 0x0010}, "Unprintable error in module VORNIK11 at address 0C6F:0010"},
      {255, {0xFFFF, 0xFFFF}, "Unprintable error in module VORNIK11 at address FFFF:FFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(report_line(c.code, c.location), c.line);
}

TEST(ErrorText, EveryCodeOfTheProgramHasItsText) {
  const std::pair<int, const char*> texts[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {25, "Device fault"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
  };
  for (const auto& [code, text] : texts) EXPECT_EQ(error_text(code), text) << code;
  // Some of these lie in gaps of the table, as 56 does between 55 and 57, so a lookup by nearest
  // code would fail.
  for (const int code : {0, 2, 50, 56, 60, 77, 200}) {
    EXPECT_EQ(error_text(code), "Unprintable error") << code;
  }
}

}  // namespace
}  // namespace vornik
