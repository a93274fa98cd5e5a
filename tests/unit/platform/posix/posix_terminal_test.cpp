#include "posix_terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/teletype_table.hpp"

namespace vornik::platform::posix {
namespace {

// Every byte a PosixTerminal sends when `draw` runs in a child process whose standard input
// and output are a fresh pseudo-terminal of the given size, with LANG set to `lang` and TERM to
// `term` (unset for nullptr).
std::string drawn_bytes(const char* lang, const std::function<void(PosixTerminal&)>& draw,
                        int columns = 80, int lines = 25, const char* term = "xterm") {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(lines);
  EXPECT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    termios settings{};
    tcgetattr(slave, &settings);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as sent
    tcsetattr(slave, TCSANOW, &settings);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    close(master);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", lang, 1);
    if (term == nullptr) {
      unsetenv("TERM");
    } else {
      setenv("TERM", term, 1);
    }
    {
      PosixTerminal terminal;
      draw(terminal);
    }
    _exit(0);
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(master);
  return bytes;
}

// Splits the stream into the control sequences, which must all be the terminal's own, and the
// rest, which must hold no control code at all.
std::string text_without_sequences(const std::string& bytes) {
  static const std::regex allowed(
      "\x1b\\[(?:[0-9]+;[0-9]+H|H|J|2K|M|L|m|\\?7l|\\?7h|\\?25l|\\?25h)");
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] == '\x1b') {
      std::smatch match;
      const std::string rest = bytes.substr(i, 16);
      EXPECT_TRUE(std::regex_search(rest, match, allowed, std::regex_constants::match_continuous))
          << "unexpected sequence at " << i << ": " << ::testing::PrintToString(rest);
      i += match.empty() ? 1 : static_cast<std::size_t>(match.length(0));
      continue;
    }
    const auto ch = static_cast<unsigned char>(bytes[i]);
    EXPECT_FALSE(ch < 0x20 || ch == 0x7F) << "control code " << int{ch} << " at " << i;
    text += bytes[i];
    ++i;
  }
  return text;
}

void every_byte(PosixTerminal& terminal) {
  terminal.blank_lines(1, 25, normal_attribute);
  for (int ch = 0; ch < 256; ++ch) {
    terminal.put_char(1 + ch / 64, 1 + ch % 64, static_cast<std::uint8_t>(ch), normal_attribute);
  }
  terminal.flush();
}

TEST(PosixTerminal, EveryByteIsShownAsOneGlyphInUtf8) {
  const std::string text = text_without_sequences(drawn_bytes("C.UTF-8", every_byte));
  const auto code_points = std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // not a continuation byte
  });
  EXPECT_EQ(code_points, 256);
}

TEST(PosixTerminal, GlyphsFromEachPartOfTheCharacterSetInUtf8) {
  struct GlyphCase {
    std::uint8_t byte;
    std::string_view utf8;
  };
  static constexpr GlyphCase glyphs[] = {
      {0x00, " "},             // a blank
      {0x01, "\xe2\x98\xba"},  // U+263A white smiling face
      {0x07, "\xe2\x80\xa2"},  // U+2022 bullet
      {0x0a, "\xe2\x97\x99"},  // U+25D9 inverse white circle
      {0x1b, "\xe2\x86\x90"},  // U+2190 leftwards arrow
      {0x41, "A"},
      {0x7f, "\xe2\x8c\x82"},  // U+2302 house
      {0x80, "\xc3\x87"},      // U+00C7 C with cedilla
      {0xb0, "\xe2\x96\x91"},  // U+2591 light shade
      {0xe1, "\xc3\x9f"},      // U+00DF sharp s
      {0xff, "\xc2\xa0"},      // U+00A0 no-break space
  };
  const std::string bytes = drawn_bytes("C.UTF-8", [](PosixTerminal& terminal) {
    terminal.blank_lines(1, 25, normal_attribute);
    int column = 1;
    for (const GlyphCase& g : glyphs) terminal.put_char(1, column++, g.byte, normal_attribute);
    terminal.flush();
  });
  std::string expected;
  for (const GlyphCase& g : glyphs) expected += g.utf8;
  EXPECT_EQ(text_without_sequences(bytes), expected);
}

TEST(PosixTerminal, EveryByteIsShownAsAsciiOrQuestionMarkElsewhere) {
  const std::string bytes = drawn_bytes("C", every_byte);
  std::string expected;
  for (int ch = 0; ch < 256; ++ch) {
    expected += ch == 0 ? ' ' : ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
  }
  EXPECT_EQ(text_without_sequences(bytes), expected);
}

TEST(PosixTerminal, PlainOutputShowsControlBytesAsGlyphs) {
  const std::string bytes = drawn_bytes("C.UTF-8", [](PosixTerminal& terminal) {
    terminal.blank_lines(1, 25, normal_attribute);
    terminal.write_plain(std::string("a\x1b[2J\x0c\x09\x00z", 9));
    terminal.flush();
  });
  EXPECT_EQ(text_without_sequences(bytes), "a\u2190[2J\u2640\u25cb z");
}

// What a terminal shows after the bytes, for the few sequences the terminal is sent (listed in
// platform/posix/ecma48.hpp), with autowrap off wherever a glyph is drawn, and the lines that went
// into its scrollback. Anything else is a failure. Glyphs are one byte each, as in the C locale;
// a line feed moves only down, as the terminal's output processing is off.
class ScreenModel {
 public:
  ScreenModel(int columns, int lines)
      : columns_(columns), rows_(static_cast<std::size_t>(lines), blank_row()) {}

  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto ch = static_cast<unsigned char>(bytes[i]);
      if (ch == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 ||
                                      bytes[end] == ';' || bytes[end] == '?')) {
          ++end;
        }
        if (end == bytes.size()) {
          ADD_FAILURE() << "unfinished sequence at " << i;
          return;
        }
        sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end;
      } else if (ch == '\a') {
        ++bells;
      } else if (ch == '\n') {
        if (line < static_cast<int>(rows_.size())) {
          ++line;
        } else {
          scrollback.push_back(rows_.front());
          rows_.erase(rows_.begin());
          rows_.push_back(blank_row());
        }
      } else if (ch < 0x20 || ch >= 0x7F) {
        ADD_FAILURE() << "byte " << int{ch} << " at " << i;
      } else {
        glyph(static_cast<char>(ch));
      }
    }
  }

  std::vector<std::string> rows() const { return rows_; }
  int line = 1;
  int column = 1;
  int bells = 0;
  std::vector<std::string> scrollback;  // oldest first

 private:
  std::string blank_row() const { return std::string(static_cast<std::size_t>(columns_), ' '); }
  std::string& row() { return rows_[static_cast<std::size_t>(line - 1)]; }

  void sequence(const std::string& parameters, char final_byte) {
    const std::string id = parameters + final_byte;
    if (final_byte == 'H') {
      line = column = 1;
      if (!parameters.empty() &&
          (std::sscanf(parameters.c_str(), "%d;%d", &line, &column) != 2 || line < 1 ||
           line > static_cast<int>(rows_.size()) || column < 1 || column > columns_)) {
        ADD_FAILURE() << "cursor position " << parameters;
        line = column = 1;
      }
    } else if (id == "J") {
      row().replace(static_cast<std::size_t>(column - 1), std::string::npos,
                    static_cast<std::size_t>(columns_ - column + 1), ' ');
      for (auto r = rows_.begin() + line; r != rows_.end(); ++r) *r = blank_row();
    } else if (id == "2K") {
      row() = blank_row();
    } else if (id == "M") {
      rows_.erase(rows_.begin() + (line - 1));
      rows_.push_back(blank_row());
      column = 1;
    } else if (id == "L") {
      rows_.insert(rows_.begin() + (line - 1), blank_row());
      rows_.pop_back();
      column = 1;
    } else if (id == "?7l" || id == "?7h") {
      autowrap_ = final_byte == 'h';
    } else if (id != "m" && id != "?25l" && id != "?25h") {
      ADD_FAILURE() << "sequence " << ::testing::PrintToString(id);
    }
  }

  void glyph(char ch) {
    if (autowrap_) ADD_FAILURE() << "a glyph drawn with autowrap on";
    row()[static_cast<std::size_t>(column - 1)] = ch;
    if (column < columns_) ++column;
  }

  int columns_;
  std::vector<std::string> rows_;
  bool autowrap_ = true;
};

// The one teletype rule's table, on the terminal itself once it has drawn.
TEST(PosixTerminal, PlainOutputFollowsTheTeletypeTable) {
  for (const testing::TeletypeCase& c : testing::teletype_cases) {
    SCOPED_TRACE(c.name);
    const DisplaySize size = testing::teletype_display;
    const std::string bytes = drawn_bytes(
        "C",
        [&c, size](PosixTerminal& terminal) {
          terminal.blank_lines(1, size.lines, normal_attribute);
          terminal.set_cursor(c.from.line, c.from.column);
          terminal.write_plain(c.bytes);
          terminal.flush();
        },
        size.columns, size.lines);
    ScreenModel screen(size.columns, size.lines);
    screen.feed(bytes);
    // In the C locale a glyph outside ASCII shows as a question mark.
    std::vector<std::string> expected(c.screen.begin(), c.screen.end());
    for (std::string& row : expected) {
      for (char& ch : row) {
        if (ch < 0x20 || ch >= 0x7F) ch = '?';
      }
    }
    EXPECT_EQ(screen.rows(), expected);
    EXPECT_EQ(screen.line, c.to.line);
    EXPECT_EQ(screen.column, c.to.column);
    EXPECT_EQ(screen.bells, c.bells);
  }
}

TEST(PosixTerminal, DrawingIsOneBatchWithAutowrapOffInside) {
  const std::string bytes = drawn_bytes("C.UTF-8", [](PosixTerminal& terminal) {
    terminal.blank_lines(1, 25, normal_attribute);
    terminal.put_char(25, 80, 'Z', normal_attribute);
    terminal.scroll_up(1, 24, normal_attribute);
    terminal.set_cursor(6, 1);
    terminal.flush();
  });
  EXPECT_EQ(bytes,
            "\x1b[m\x1b[H\x1b[J\x1b[?7l\x1b[25;80HZ\x1b[H\x1b[M\x1b[24;1H\x1b[L\x1b[6;1H"
            "\x1b[?7h");
}

// The text window (lines 1 to 24) scrolls by a line feed at the bottom line while that line is
// blank, which hands the window's top line to the terminal's scrollback; while the bottom line
// holds something, by deleting and inserting lines, which keep it in place. The screen is the
// same either way.
TEST(PosixTerminal, TheTextWindowScrollsIntoTheScrollbackWhileTheBottomLineIsBlank) {
  for (const bool bottom_drawn : {false, true}) {
    SCOPED_TRACE(bottom_drawn ? "the bottom line drawn" : "the bottom line blank");
    const std::string bytes = drawn_bytes("C", [bottom_drawn](PosixTerminal& terminal) {
      terminal.blank_lines(1, 25, normal_attribute);
      terminal.put_char(1, 1, 'a', normal_attribute);
      terminal.put_char(24, 1, 'b', normal_attribute);
      if (bottom_drawn) terminal.put_char(25, 1, 'z', normal_attribute);
      terminal.scroll_up(1, 24, normal_attribute);
      terminal.put_char(24, 1, 'c', normal_attribute);
      terminal.flush();
    });
    ScreenModel screen(80, 25);
    screen.feed(bytes);
    std::vector<std::string> expected(25, std::string(80, ' '));
    expected[22][0] = 'b';
    expected[23][0] = 'c';
    if (bottom_drawn) expected[24][0] = 'z';
    EXPECT_EQ(screen.rows(), expected);
    const std::vector<std::string> scrolled_off{"a" + std::string(79, ' ')};
    EXPECT_EQ(screen.scrollback, bottom_drawn ? std::vector<std::string>{} : scrolled_off);
  }
}

TEST(PosixTerminal, NothingIsSentWhenNothingIsDrawn) {
  EXPECT_EQ(drawn_bytes("C.UTF-8",
                        [](PosixTerminal& terminal) {
                          terminal.present();
                          terminal.size();
                          terminal.flush();
                        }),
            "");
}

TEST(PosixTerminal, SizeFromTheTerminal) {
  // The size goes back to the parent as the bytes of a line drawn at the last cell.
  const std::string bytes = drawn_bytes(
      "C",
      [](PosixTerminal& terminal) {
        const DisplaySize size = terminal.size();
        terminal.put_char(size.lines, size.columns, 'x', normal_attribute);
        terminal.flush();
      },
      40, 43);
  EXPECT_NE(bytes.find("\x1b[43;40Hx"), std::string::npos) << ::testing::PrintToString(bytes);
}

// Where the run's drawing ends, the cursor goes to the start of a line below everything drawn,
// and the display moves up when the bottom line holds something.
TEST(PosixTerminal, TheRunEndsBelowEverythingDrawn) {
  struct EndCase {
    const char* name;
    int drawn_line;  // the lowest line drawn on, 0 for none
    CursorPosition cursor;
    std::string_view end;  // the last bytes sent
  };
  static constexpr EndCase cases[] = {
      {"the cursor below the drawing stays", 4, {6, 1}, "\x1b[6;1H\x1b[?7h"},
      {"the cursor on the last line drawn", 9, {9, 1}, "\x1b[10;1H\x1b[?7h"},
      {"the cursor above it", 9, {3, 5}, "\x1b[10;1H\x1b[?7h"},
      {"the bottom line drawn", 25, {24, 1}, "\x1b[25;1H\n\x1b[?7h"},
      {"nothing drawn", 0, {1, 1}, "\x1b[H\x1b[J"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = drawn_bytes("C", [&c](PosixTerminal& terminal) {
      terminal.blank_lines(1, 25, normal_attribute);
      if (c.drawn_line > 0) terminal.put_char(c.drawn_line, 1, 'x', normal_attribute);
      terminal.set_cursor(c.cursor.line, c.cursor.column);
      terminal.finish();
    });
    EXPECT_TRUE(bytes.ends_with(c.end)) << ::testing::PrintToString(bytes);
  }
}

// A terminal that takes no control sequences gets the bytes in order: CR and LF act, every other
// byte shows as its glyph, and drawing at positions sends nothing.
TEST(PosixTerminal, ATerminalWithoutSequencesGetsGlyphsAndLineEnds) {
  for (const char* term : {"dumb", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(term == nullptr ? "unset" : term);
    const std::string bytes = drawn_bytes(
        "C.UTF-8",
        [](PosixTerminal& terminal) {
          EXPECT_FALSE(terminal.addressable());
          terminal.blank_lines(1, 25, normal_attribute);
          terminal.put_char(3, 3, 'p', normal_attribute);
          terminal.scroll_up(1, 24, normal_attribute);
          terminal.bell();
          terminal.write_plain(std::string("a\x1b[2J\a\b\t\x00z\r\nb", 13));
          terminal.finish();
        },
        80, 25, term);
    EXPECT_EQ(bytes, "a\u2190[2J\u2022\u25d8\u25cb z\r\nb\r\n");
  }
}

}  // namespace
}  // namespace vornik::platform::posix
