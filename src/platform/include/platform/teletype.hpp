#pragma once

// The plain character output on the display, teletype fashion at the visible cursor, as the
// PC's own does it. Every display that draws plain output at places steps its cursor by this
// one rule, the test double included, so that none of them can drift from the others. A POSIX
// terminal that the run writes in order only (one that takes no control sequences, or whose
// places the run no longer knows) is the exception: there only CR and LF act, and every other
// byte, BEL and BS included, shows as its glyph, so that a text from a file cannot move the
// cursor back over what is shown.
//
//   CR    the cursor to column 1
//   LF    the cursor one line down; on the last line the whole display moves up a line
//         instead, its last line included, and the cursor stays
//   BS    the cursor one column left, unless it is in column 1
//   BEL   the bell; the cursor stays
//   any other byte, control codes included: its glyph at the cursor, and the cursor one column
//         right; from the last column it goes to column 1, and down as for LF
//
// The cursor never stands past the edge, as a glyph in the last column moves it on at once.

#include <cstdint>
#include <string_view>

#include "platform/platform.hpp"

namespace vornik::platform {

struct TeletypeStep {
  bool bell = false;
  bool glyph = false;   // the byte's glyph at the cursor as it stood
  bool scroll = false;  // after the glyph: every line up one, the last line blank
  CursorPosition cursor{};
};

// `at` is on the display (lines 1..size.lines, columns 1..size.columns); so is the cursor after.
constexpr TeletypeStep teletype_step(CursorPosition at, DisplaySize size,
                                     std::uint8_t ch) noexcept {
  TeletypeStep step;
  step.cursor = at;
  const auto line_feed = [&step, size] {
    if (step.cursor.line < size.lines) {
      ++step.cursor.line;
    } else {
      step.scroll = true;
    }
  };
  switch (ch) {
    case '\r':
      step.cursor.column = 1;
      break;
    case '\n':
      line_feed();
      break;
    case '\b':
      if (step.cursor.column > 1) --step.cursor.column;
      break;
    case '\a':
      step.bell = true;
      break;
    default:
      step.glyph = true;
      if (step.cursor.column < size.columns) {
        ++step.cursor.column;
      } else {
        step.cursor.column = 1;
        line_feed();
      }
  }
  return step;
}

// Plain output of `bytes` from `cursor` on, through the display's own operations in the order
// the steps ask for them: glyph(position, byte), scroll() for the whole display, bell(). The
// cursor follows byte by byte, so that a display that hands its drawing over part-way puts the
// visible cursor where the output has got to.
template <typename Glyph, typename Scroll, typename Bell>
void teletype(std::string_view bytes, CursorPosition& cursor, DisplaySize size, Glyph&& glyph,
              Scroll&& scroll, Bell&& bell) {
  for (const char c : bytes) {
    const auto ch = static_cast<std::uint8_t>(c);
    const TeletypeStep step = teletype_step(cursor, size, ch);
    if (step.bell) bell();
    if (step.glyph) glyph(cursor, ch);
    if (step.scroll) scroll();
    cursor = step.cursor;
  }
}

}  // namespace vornik::platform
