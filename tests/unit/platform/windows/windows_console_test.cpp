// The Windows console, drawing in a real console and read back from it. A test program that
// ctest runs under wine has none (its streams are pipes, and without a terminal wine cannot
// make one), so there these tests are skipped; tests/cross/wine_console.py runs them under
// wine in a tmux pane, which is then the console.
#include "windows_console.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/teletype_table.hpp"

namespace vornik::platform::windows {
namespace {

// The character a console cell shows for a byte of the table: ASCII as itself, and the few
// control codes the table uses as their glyphs.
wchar_t shown(char byte) {
  switch (byte) {
    case '\t':
      return 0x25CB;  // white circle
    case '\x1b':
      return 0x2190;  // leftwards arrow
    case '\x0c':
      return 0x2640;  // female sign
    case '\x7f':
      return 0x2302;  // house
    default:
      return static_cast<wchar_t>(static_cast<unsigned char>(byte));
  }
}

TEST(WindowsConsole, PlainOutputFollowsTheTeletypeTable) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) {
    GTEST_SKIP() << "standard output is not a console";
  }
  const DisplaySize size = testing::teletype_display;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int lines = info.srWindow.Bottom - info.srWindow.Top + 1;
  ASSERT_EQ(columns, size.columns) << "the table needs a console window of its size";
  ASSERT_EQ(lines, size.lines) << "the table needs a console window of its size";

  for (const testing::TeletypeCase& c : testing::teletype_cases) {
    SCOPED_TRACE(c.name);
    {
      WindowsConsole console;
      console.blank_lines(1, size.lines, normal_attribute);
      console.set_cursor(c.from.line, c.from.column);
      console.write_plain(c.bytes);
      console.flush();
    }
    // Everything is read back before a failure is reported: the report itself goes to the
    // console.
    CONSOLE_SCREEN_BUFFER_INFO after{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &after));
    std::vector<std::wstring> screen;
    for (int line = 0; line < size.lines; ++line) {
      std::wstring row(static_cast<std::size_t>(size.columns), L'\0');
      DWORD read = 0;
      const COORD at{after.srWindow.Left, static_cast<SHORT>(after.srWindow.Top + line)};
      ReadConsoleOutputCharacterW(out, row.data(), static_cast<DWORD>(row.size()), at, &read);
      row.resize(read);
      screen.push_back(row);
    }
    std::vector<std::wstring> expected;
    for (const std::string_view row : c.screen) {
      std::wstring cells;
      for (const char byte : row) cells += shown(byte);
      expected.push_back(cells);
    }
    EXPECT_EQ(screen, expected);
    EXPECT_EQ(after.dwCursorPosition.Y - after.srWindow.Top + 1, c.to.line);
    EXPECT_EQ(after.dwCursorPosition.X - after.srWindow.Left + 1, c.to.column);
  }
}

}  // namespace
}  // namespace vornik::platform::windows
