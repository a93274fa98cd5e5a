#include "io/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fake_display.hpp"
#include "support/fake_platform.hpp"
#include "support/fake_streams.hpp"

namespace vornik {
namespace {

using testing::Cell;
using testing::FakeDisplay;
using testing::FakeStreams;

// Differs from blank in both character and attribute, so a cell cleared by halves would still be
// noticed.
constexpr Cell junk{'#', 0x1E};
constexpr Cell blank{' ', 7};

// A console on a display of the given size, cleared, with every cell of the display first set to
// junk so that a test sees what the console touched.
struct Rig {
  // The order of the members matters: the references bind into fake, and console is built from the
  // references, so each must come after what it uses.
  testing::FakePlatform fake;
  FakeDisplay& display = fake.display;
  FakeStreams& streams = fake.streams;
  Console console{display, streams};

  explicit Rig(int columns = 80, int lines = 25, bool output_is_console = true) {
    display.resize(columns, lines, junk);
    streams.stdout_is_console = output_is_console;
    console.start();
    console.clear_screen();
  }

  void write(std::string_view text) { console.write_line(Text(text)); }
  void write_lines(int count) {
    for (int i = 0; i < count; ++i) write("");
  }
  // Line H gets marks of its own, to show that line output never touches it.
  void mark_bottom_line() {
    const int h = display.size().lines;
    for (int column = 1; column <= display.size().columns; ++column) {
      display.put_char(h, column, '=', 0x70);
    }
  }
  // Where the console put the display's cursor.
  std::pair<int, int> cursor() const { return {display.cursor_line, display.cursor_column}; }
};

std::string padded(std::string_view text, int columns) {
  std::string line(text);
  line.resize(static_cast<std::size_t>(columns), ' ');
  return line;
}

TEST(ConsoleStart, TakesTheDisplaySizeAndTheStreamFlags) {
  FakeDisplay display(40, 43);
  FakeStreams streams;
  streams.stdout_is_console = false;
  streams.stdin_is_console = true;
  display.cursor_line = 7;
  display.cursor_column = 12;
  Console console(display, streams);
  console.start();
  EXPECT_FALSE(console.output_is_console());
  EXPECT_TRUE(console.input_is_console());
  // On the display, output goes on from where its cursor stood.
  streams.stdout_is_console = true;
  Console on_display(display, streams);
  on_display.start();
  on_display.write_line(Text("x"));
  EXPECT_EQ(display.cell(7, 12).ch, 'x');
}

TEST(ClearScreen, BlanksEveryCellAndHomesTheCursor) {
  // Redirection concerns only the bytes of lines and messages: the clear still blanks the display
  // and adds nothing to standard output.
  for (const bool output_is_console : {true, false}) {
    SCOPED_TRACE(output_is_console);
    Rig rig(80, 25, output_is_console);
    for (int line = 1; line <= 25; ++line) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(rig.display.cell(line, column), blank) << line << "," << column;
      }
    }
    EXPECT_EQ(rig.cursor(), std::make_pair(1, 1));
    EXPECT_EQ(rig.display.cursor_line, 1);
    EXPECT_EQ(rig.display.cursor_column, 1);
    EXPECT_EQ(rig.streams.standard_output, "");
    EXPECT_EQ(rig.display.out_of_range, 0);
  }
}

TEST(ClearScreen, WithoutADisplayOnlyHomesTheCursor) {
  FakeDisplay display;
  display.is_present = false;
  FakeStreams streams;
  streams.stdout_is_console = false;
  Console console(display, streams);
  console.start();
  console.clear_screen();
  console.write_line(Text("x"));
  console.end();
  EXPECT_EQ(streams.standard_output, "x\r\n");
  EXPECT_EQ(display.flushes, 0);
}

TEST(LineOutput, BannerLinesFromTheFirstLine) {
  Rig rig;
  rig.write("");
  rig.write("title");
  rig.write("");
  rig.write("host");
  rig.write("");
  EXPECT_EQ(rig.display.line_text(1), padded("", 80));
  EXPECT_EQ(rig.display.line_text(2), padded("title", 80));
  EXPECT_EQ(rig.display.line_text(4), padded("host", 80));
  EXPECT_EQ(rig.cursor(), std::make_pair(6, 1));
  EXPECT_EQ(rig.display.cursor_line, 6);
  EXPECT_EQ(rig.display.cursor_column, 1);
  EXPECT_EQ(rig.display.cell(2, 1).attribute, 7);
  EXPECT_EQ(rig.streams.standard_output, "");
}

TEST(LineOutput, LengthsAroundTheWidth) {
  struct Case {
    int columns;
    std::size_t length;
    std::vector<std::size_t> line_lengths;  // characters shown on lines 1, 2, ...
    int cursor_line;
  };
  const Case cases[] = {
      {80, 0, {0}, 2},        {80, 79, {79, 0}, 2},  {80, 80, {80, 0}, 2}, {80, 81, {80, 1}, 3},
      {80, 160, {80, 80}, 3}, {40, 53, {40, 13}, 3}, {40, 40, {40, 0}, 2}, {40, 41, {40, 1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.columns) + " columns, length " +
                 ::testing::PrintToString(c.length));
    Rig rig(c.columns, 25);
    std::string text;
    for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
    rig.write(text);
    std::size_t shown = 0;
    for (std::size_t i = 0; i < c.line_lengths.size(); ++i) {
      const int line = static_cast<int>(i) + 1;
      EXPECT_EQ(rig.display.line_text(line),
                padded(std::string_view(text).substr(shown, c.line_lengths[i]), c.columns))
          << "line " << line;
      shown += c.line_lengths[i];
    }
    EXPECT_EQ(rig.cursor(), std::make_pair(c.cursor_line, 1));
  }
}

TEST(LineOutput, WindowScrollsAndTheBottomLineStays) {
  for (const int lines : {25, 43, 2}) {
    SCOPED_TRACE(lines);
    Rig rig(80, lines);
    rig.mark_bottom_line();
    const std::string bottom = rig.display.line_text(lines);
    const int count = lines + 5;
    for (int i = 1; i <= count; ++i) rig.write("line " + std::to_string(i));
    // The window shows the last H - 2 lines written, then the blank line the last end of line
    // scrolled in.
    for (int line = 1; line <= lines - 2; ++line) {
      EXPECT_EQ(rig.display.line_text(line),
                padded("line " + std::to_string(count - (lines - 2) + line), 80));
    }
    EXPECT_EQ(rig.display.line_text(lines - 1), padded("", 80));
    EXPECT_EQ(rig.display.line_text(lines), bottom);
    EXPECT_EQ(rig.cursor(), std::make_pair(lines - 1, 1));
    EXPECT_EQ(rig.display.out_of_range, 0);
  }
}

TEST(LineOutput, WrapOnTheLastWindowLineScrollsTheWindow) {
  Rig rig(40, 25);
  rig.mark_bottom_line();
  rig.write_lines(23);  // cursor on line 24
  rig.write(std::string(45, 'x'));
  // The wrap and the end of line each move the window up.
  EXPECT_EQ(rig.display.line_text(22), std::string(40, 'x'));
  EXPECT_EQ(rig.display.line_text(23), padded("xxxxx", 40));
  EXPECT_EQ(rig.display.line_text(24), padded("", 40));
  EXPECT_EQ(rig.display.line_text(25), std::string(40, '='));
  EXPECT_EQ(rig.cursor(), std::make_pair(24, 1));
}

TEST(LineOutput, TabStops) {
  struct Case {
    int columns;
    std::string text;  // ends with X
    int line;
    int column;  // where X lands
  };
  const Case cases[] = {
      {80, "\tX", 1, 9},
      {80, "abc\tX", 1, 9},
      {80, "1234567\tX", 1, 9},
      {80, "12345678\tX", 1, 17},  // a tab writes at least one space
      {80, "\t\tX", 1, 17},
      {80, std::string(72, '.') + "\tX", 2, 1},  // to column 81, past the edge
      {40, std::string(33, '.') + "\tX", 2, 1},
      {20, std::string(16, '.') + "\tX", 2, 9},  // on past the edge to the next stop
      {8, "\tX", 2, 1},                          // 8 columns keep the stops
      // Narrower than a tab stop: the tab fills to the edge and stops there.
      {7, "\tX", 2, 1},
      {7, "abc\tX", 2, 1},
      {7, "abcdef\tX", 2, 1},   // at least one space
      {7, "abcdefg\tX", 3, 1},  // past the edge: the space wraps, then fills that line
      {1, "\tX", 2, 1},
      {1, "a\tX", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rig rig(c.columns, 25);
    rig.write(c.text);
    EXPECT_EQ(rig.display.cell(c.line, c.column).ch, 'X');
    if (c.column > 1) {
      EXPECT_EQ(rig.display.cell(c.line, c.column - 1), blank);
    }
  }
}

// Each control code with an action, in the situations its rules name. The text is written after
// `before` empty lines; X shows where the cursor went.
TEST(LineOutput, ControlCodeActions) {
  struct Case {
    const char* name;
    int before;
    std::string text;
    int line;
    int column;
  };
  const std::string full(80, '.');
  // The expected place allows for the end of line that follows X: US on the last window line
  // leaves the cursor on 24, so X lands there and is then scrolled to 23. After 80 dots the cursor
  // waits past the edge; GS takes it back to column 80, where X replaces the last dot.
  const Case cases[] = {
      {"CR ends the line", 0, "ab\rX", 2, 1},
      {"LF ends the line", 0, "ab\nX", 2, 1},
      {"VT homes", 2, "ab\x0bX", 1, 1},
      {"FS moves right", 0, "ab\x1cX", 1, 4},
      {"FS from the last column to the next line", 0, std::string(79, '.') + "\x1cX", 2, 1},
      {"FS past the edge to the next line", 0, full + "\x1cX", 2, 1},
      // On the last window line the text's own end of line then moves the window up.
      {"FS stays on the last window line", 23, std::string(79, '.') + "\x1cX", 23, 80},
      {"GS moves left", 0, "ab\x1dX", 1, 2},
      {"GS from column 1 to the line above", 1, "\x1dX", 1, 80},
      {"GS stays on line 1", 0, "\x1dX", 1, 1},
      {"GS past the edge to the last column", 0, full + "\x1dX", 1, 80},
      {"RS moves up", 2, "ab\x1eX", 2, 3},
      {"RS stays on line 1", 0, "ab\x1eX", 1, 3},
      {"US moves down", 0, "ab\x1fX", 2, 3},
      {"US stays on the last window line", 23, "ab\x1fX", 23, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(80, 25);
    rig.mark_bottom_line();
    rig.write_lines(c.before);
    rig.write(c.text);
    EXPECT_EQ(rig.display.cell(c.line, c.column).ch, 'X');
    EXPECT_EQ(rig.display.line_text(25), std::string(80, '='));
    EXPECT_EQ(rig.display.bells, 0);
  }
}

TEST(LineOutput, FormFeedClearsTheWholeDisplay) {
  Rig rig(80, 25);
  rig.write("first line");
  rig.mark_bottom_line();
  rig.write("ab\x0cX");
  EXPECT_EQ(rig.display.line_text(1), padded("X", 80));
  for (int line = 2; line <= 25; ++line) EXPECT_EQ(rig.display.line_text(line), padded("", 80));
  EXPECT_EQ(rig.cursor(), std::make_pair(2, 1));
}

TEST(LineOutput, BellSoundsAndTakesNoCell) {
  Rig rig;
  // The literal is in two parts because b is a hexadecimal digit and would otherwise be read as
  // part of the escape.
  rig.write(
      "a\x07"
      "b");
  EXPECT_EQ(rig.display.bells, 1);
  EXPECT_EQ(rig.display.line_text(1), padded("ab", 80));
}

TEST(LineOutput, OtherControlCodesShowAsGlyphs) {
  // Left out are 7, 9 to 13 and 28 to 31, the codes with an action of their own. 27 counts as a
  // plain glyph, so escape sequences have no effect on the display.
  std::vector<int> codes{0, 1, 2, 3, 4, 5, 6, 8, 127, 128, 255};
  for (int code = 14; code <= 27; ++code) codes.push_back(code);
  for (const int code : codes) {
    SCOPED_TRACE(code);
    Rig rig;
    rig.write(std::string("a") + static_cast<char>(code) + "b");
    EXPECT_EQ(rig.display.cell(1, 1), (Cell{'a', 7}));
    EXPECT_EQ(rig.display.cell(1, 2), (Cell{static_cast<std::uint8_t>(code), 7}));
    EXPECT_EQ(rig.display.cell(1, 3), (Cell{'b', 7}));
    EXPECT_EQ(rig.cursor(), std::make_pair(2, 1));
    EXPECT_EQ(rig.display.bells, 0);
  }
}

TEST(RedirectedOutput, BytesUnchangedButLineEnds) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // CR and LF each become a full CR LF, so a CR LF pair inside the text turns into two line ends.
  // The other control bytes pass through without moving a cursor, expanding a tab or ringing the
  // bell, and long text is not wrapped.
  const Case cases[] = {
      {"", "\r\n"},
      {"abc", "abc\r\n"},
      {"a\rb", "a\r\nb\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\n\r\nb\r\n"},
      {"\t\x07\x08\x0b\x0c\x1b[2J\x1c\x1d\x1e\x1f",
       "\t\x07\x08\x0b\x0c\x1b[2J\x1c\x1d\x1e\x1f\r\n"},
      {std::string("\0\xff", 2), std::string("\0\xff\r\n", 4)},
      {std::string(200, 'w'), std::string(200, 'w') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    Rig rig(80, 25, false);
    rig.write(c.text);
    rig.console.end();
    EXPECT_EQ(rig.streams.standard_output, c.bytes);
    for (int line = 1; line <= 25; ++line) EXPECT_EQ(rig.display.line_text(line), padded("", 80));
    EXPECT_EQ(rig.display.bells, 0);
    EXPECT_EQ(rig.cursor(), std::make_pair(1, 1));
  }
}

TEST(RedirectedOutput, LinesGoOutTogetherAndBeforeAMessage) {
  Rig rig(80, 25, false);
  rig.write("one");
  rig.write("two");
  // Two lines are written and nothing has gone out yet. The message that follows forces them out
  // first; otherwise the report would appear above lines written before it.
  EXPECT_EQ(rig.streams.standard_output_writes, 0);
  rig.console.message_new_line();
  rig.console.write_message("report");
  rig.console.message_new_line();
  rig.write("three");
  rig.console.end();
  EXPECT_EQ(rig.streams.standard_output, "one\r\ntwo\r\n\r\nreport\r\nthree\r\n");
  EXPECT_EQ(rig.streams.standard_output_writes, 2);
}

// A display that shows output only in order gets the lines as redirected output has them,
// through the plain character output, in one piece before a message; none of the display's
// cursor rules apply.
TEST(TeletypeDisplay, LinesGoAsRedirectedOutputHasThemThroughThePlainOutput) {
  Rig rig(80, 25);
  // Set after the rig's start and clear, so the console has to look at it when output is made.
  rig.display.is_addressable = false;
  std::vector<std::string> journal;
  rig.streams.journal = &journal;
  rig.write("a\rb\tc");
  rig.write(std::string(100, 'w'));
  rig.console.message_new_line();
  rig.console.write_message("report");
  rig.console.end();
  // Both lines form one entry: the CR has become a line end, the tab is not expanded and the 100
  // characters are not wrapped. Each message call then adds an entry of its own.
  EXPECT_EQ(journal,
            (std::vector<std::string>{"plain a\r\nb\tc\r\n" + std::string(100, 'w') + "\r\n",
                                      "plain \r\n", "plain report"}));
  EXPECT_EQ(rig.streams.standard_output, "");
  EXPECT_EQ(rig.display.bells, 0);
}

TEST(RedirectedOutput, AFailedWriteIsIgnored) {
  Rig rig(80, 25, false);
  rig.streams.refuse_output = true;
  rig.write("lost");
  rig.console.end();
  rig.streams.refuse_output = false;
  // The refused bytes are dropped, not kept for another try, so only this later line arrives.
  rig.write("kept");
  rig.console.end();
  EXPECT_EQ(rig.streams.standard_output, "kept\r\n");
}

TEST(MessageOutput, TheReportBelowTheBanner) {
  Rig rig;
  rig.write_lines(5);
  rig.console.message_new_line();
  EXPECT_EQ(rig.cursor(), std::make_pair(7, 1));
  rig.console.write_message("File not found");
  rig.console.message_new_line();
  EXPECT_EQ(rig.cursor(), std::make_pair(8, 1));
  EXPECT_EQ(rig.display.line_text(6), padded("", 80));
  EXPECT_EQ(rig.display.line_text(7), padded("File not found", 80));
  EXPECT_EQ(rig.streams.standard_output, "");
  EXPECT_EQ(rig.streams.plain_output, "\r\nFile not found\r\n");
  // Line output goes on below the message.
  rig.write("after");
  EXPECT_EQ(rig.display.line_text(8), padded("after", 80));
}

TEST(MessageOutput, AMessageIsShownAtOnce) {
  Rig rig;
  std::vector<std::string> journal;
  rig.display.journal = &journal;
  rig.streams.journal = &journal;
  rig.write("line");
  rig.console.message_new_line();
  rig.console.write_message("Hit any key");
  // Line output only changes cells and leaves no entry here. The flush comes after the message
  // text, so a prompt is visible before the program goes on.
  EXPECT_EQ(journal,
            (std::vector<std::string>{"plain \r\n", "plain Hit any key", "display flush"}));
}

TEST(MessageOutput, CursorAfterANewLine) {
  struct Case {
    const char* name;
    int columns;
    int before;  // empty lines written first
    std::string message;
    int cursor_line;  // the console's cursor after message_new_line, where the run ends
  };
  const Case cases[] = {
      {"middle of the window", 80, 5, "", 7},
      {"wrapped message on 40 columns", 40, 6, std::string(55, 'm'), 9},
      {"message ending in the last column", 40, 0, std::string(40, 'm'), 3},
      {"on the last window line", 80, 23, "", 24},
      {"message on the last window line", 80, 23, "msg", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.columns, 25);
    rig.write_lines(c.before);
    rig.console.write_message(c.message);
    rig.console.message_new_line();
    rig.console.end();
    EXPECT_EQ(rig.cursor(), std::make_pair(c.cursor_line, 1));
  }
}

TEST(MessageOutput, TeletypeScrollsTheWholeDisplay) {
  Rig rig(80, 25);
  rig.write("top");
  rig.write_lines(22);  // cursor on line 24
  rig.mark_bottom_line();
  rig.console.message_new_line();  // the visible cursor to line 25
  rig.console.write_message("bottom");
  rig.console.message_new_line();  // line 25 and everything above it move up
  EXPECT_EQ(rig.display.line_text(1), padded("", 80));
  EXPECT_EQ(rig.display.line_text(24), "bottom" + std::string(74, '='));
  EXPECT_EQ(rig.display.line_text(25), padded("", 80));
  rig.console.end();
  EXPECT_EQ(rig.cursor(), std::make_pair(24, 1));
}

// Redirected, the lines go to standard output and the display is left as it was.
TEST(MessageOutput, RedirectedTheLinesGoOnInTheOutput) {
  Rig rig(80, 25, false);
  rig.write_lines(5);
  rig.console.message_new_line();
  rig.console.write_message("File not found");
  rig.console.message_new_line();
  rig.console.end();
  EXPECT_EQ(rig.streams.standard_output, "\r\n\r\n\r\n\r\n\r\n\r\nFile not found\r\n");
  for (int line = 1; line <= 25; ++line) EXPECT_EQ(rig.display.line_text(line), padded("", 80));
  // The display's own cursor is another program's to move by then (vornik /o | less).
  rig.console.end();
  EXPECT_EQ(rig.display.cursor_line, 1);
  EXPECT_EQ(rig.display.cursor_column, 1);
}

TEST(ConsoleEnd, VisibleCursorShapeAndFlush) {
  Rig rig(80, 25);
  std::vector<std::string> journal;
  rig.display.journal = &journal;
  const platform::CursorShape at_start = rig.display.shape;
  // Changed after start: end must bring back the earlier shape, and do so ahead of the flush.
  rig.display.shape = {false, 3};
  rig.write("abc");
  rig.console.end();
  EXPECT_EQ(rig.display.cursor_line, 2);
  EXPECT_EQ(rig.display.cursor_column, 1);
  EXPECT_EQ(rig.display.shape.visible, at_start.visible);
  EXPECT_EQ(rig.display.shape.size, at_start.size);
  EXPECT_EQ(journal, (std::vector<std::string>{"cursor shape", "display flush"}));
  EXPECT_EQ(rig.display.finishes, 1);
}

}  // namespace
}  // namespace vornik
