#pragma once

// The teletype rule of the plain character output (platform/teletype.hpp), case by case. Every
// display that steps by it is run against this one table: the stepper itself and the in-memory
// double (unit/platform/teletype_test.cpp), the POSIX terminal in a pseudo-terminal
// (unit/platform/posix/posix_terminal_test.cpp) and the Windows console in a real console
// (unit/platform/windows/windows_console_test.cpp, which tests/cross/wine_console.py runs
// under wine in tmux).

#include <array>
#include <string_view>

#include "platform/platform.hpp"

namespace vornik::testing {

// Every case starts on a blank display of this size, the cursor at `from`.
inline constexpr platform::DisplaySize teletype_display{6, 4};

struct TeletypeCase {
  const char* name;
  platform::CursorPosition from;
  std::string_view bytes;
  // The byte whose glyph each cell shows afterwards, a blank where nothing was put.
  std::array<std::string_view, 4> screen;
  platform::CursorPosition to;
  int bells;
};

// Each screen is laid out as it shows.
// clang-format off
inline constexpr TeletypeCase teletype_cases[] = {
    {"a glyph moves the cursor one column right",
     {2, 3}, "x",
     {"      ",
      "  x   ",
      "      ",
      "      "}, {2, 4}, 0},
    {"CR returns to column 1 of the same line",
     {2, 1}, "ab\rc",
     {"      ",
      "cb    ",
      "      ",
      "      "}, {2, 2}, 0},
    {"LF moves one line down and keeps the column",
     {1, 1}, "ab\nc",
     {"ab    ",
      "  c   ",
      "      ",
      "      "}, {2, 4}, 0},
    {"BS moves one column left, and the next glyph goes over the last",
     {1, 1}, "ab\bc",
     {"ac    ",
      "      ",
      "      ",
      "      "}, {1, 3}, 0},
    {"BS in column 1 stays",
     {2, 1}, "\b\bx",
     {"      ",
      "x     ",
      "      ",
      "      "}, {2, 2}, 0},
    {"BEL sounds the bell and moves nothing",
     {1, 1}, "a\ab",
     {"ab    ",
      "      ",
      "      ",
      "      "}, {1, 3}, 1},
    {"a glyph in the last column moves the cursor to the start of the next line",
     {1, 5}, "abc",
     {"    ab",
      "c     ",
      "      ",
      "      "}, {2, 2}, 0},
    {"after a glyph in the last column, CR LF leaves an empty line",
     {1, 5}, "ab\r\nc",
     {"    ab",
      "      ",
      "c     ",
      "      "}, {3, 2}, 0},
    {"BS does not go back over a line end",
     {1, 6}, "a\bb",
     {"     a",
      "b     ",
      "      ",
      "      "}, {2, 2}, 0},
    {"LF on the last line moves the whole display up, the last line too",
     {3, 1}, "top\r\nend\nz",
     {"      ",
      "top   ",
      "end   ",
      "   z  "}, {4, 5}, 0},
    {"a glyph in the last cell moves the whole display up",
     {4, 5}, "abc",
     {"      ",
      "      ",
      "    ab",
      "c     "}, {4, 2}, 0},
    {"any other control byte is a glyph: TAB, ESC, FF and DEL do nothing else",
     {1, 1}, "\t\x1b\x0c\x7f",
     {"\t\x1b\x0c\x7f  ",
      "      ",
      "      ",
      "      "}, {1, 5}, 0},
};
// clang-format on

}  // namespace vornik::testing
