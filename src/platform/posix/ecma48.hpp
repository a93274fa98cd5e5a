#pragma once

// Every control sequence the program sends to a terminal, with its effect. CSI is ESC [.
// They are ECMA-48 control sequences; the two marked DEC are the private modes of the VT100
// line that every terminal emulator in use knows.
//
//   CSI Pl ; Pc H   CUP      cursor to line Pl, column Pc (both counted from 1)
//   CSI J           ED       erase from the cursor to the end of the display
//   CSI 2 K         EL       erase the whole line the cursor is on
//   CSI M           DL       delete the cursor's line: the lines below move up, and a blank
//                            line enters at the bottom of the display
//   CSI L           IL       insert a blank line at the cursor's line: it and the lines below
//                            move down, and the bottom line of the display is lost
//   LF                       on the bottom line: the whole display moves up a line, its top line
//                            into the terminal's scrollback, and a blank line enters at the
//                            bottom; sent only there, with the cursor in column 1
//   CSI m           SGR 0    normal rendition
//   CSI ? 7 l / h   DECAWM   autowrap off / on (DEC)
//   CSI ? 25 l / h  DECTCEM  cursor hidden / shown (DEC)
//   BEL                      the bell
//
// No scroll region is ever set, so that LF scrolls the whole display, as the plain character
// output needs it. The text window above the bottom line scrolls by LF too while the bottom line
// is blank, as the screens are then the same; only while it holds something does it scroll with
// DL and IL, which keep it in place but give the terminal's scrollback nothing.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornik::platform::posix::ecma48 {

inline constexpr std::string_view erase_below = "\x1b[J";
inline constexpr std::string_view erase_line = "\x1b[2K";
inline constexpr std::string_view delete_line = "\x1b[M";
inline constexpr std::string_view insert_line = "\x1b[L";
inline constexpr std::string_view normal_rendition = "\x1b[m";
inline constexpr std::string_view autowrap_off = "\x1b[?7l";
inline constexpr std::string_view autowrap_on = "\x1b[?7h";
inline constexpr std::string_view cursor_hidden = "\x1b[?25l";
inline constexpr std::string_view cursor_shown = "\x1b[?25h";
inline constexpr char bell = '\a';
inline constexpr char line_feed = '\n';

inline void cursor_position(std::string& out, int line, int column) {
  char digits[24];
  out += "\x1b[";
  if (line != 1 || column != 1) {
    auto end = std::to_chars(digits, digits + 11, line).ptr;
    *end++ = ';';
    end = std::to_chars(end, end + 11, column).ptr;
    out.append(digits, end);
  }
  out += 'H';
}

// One code point as UTF-8 (the glyph table holds only code points below 0x10000).
inline void utf8(std::string& out, char16_t code_point) {
  const auto c = static_cast<std::uint32_t>(code_point);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace vornik::platform::posix::ecma48
