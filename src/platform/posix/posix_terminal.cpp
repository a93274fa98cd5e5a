#include "posix_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cp437.hpp"
#include "ecma48.hpp"
#include "platform/teletype.hpp"
#include "terminal_state.hpp"
#include "write_all.hpp"

namespace vornik::platform::posix {
namespace {

// Drawing is written when it is flushed, or earlier once this much has collected: the most the
// program draws in one run is well below it.
constexpr std::size_t flush_threshold = 16384;

// How long the rest of a key of several bytes may take to arrive, and how much of it is read.
constexpr int rest_of_key_wait_ms = 50;
constexpr int rest_of_key_reads = 16;

// The most of a line that is kept to show again: wider than any display's line.
constexpr std::size_t open_line_limit = 1024;

// The character set the terminal expects, from the variables a locale would be chosen by, in
// their order of precedence; the locale itself is never loaded.
bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      // The C library's case rule: the program never sets a locale, so it is ASCII's.
      return ::strcasestr(value, "utf-8") != nullptr || ::strcasestr(value, "utf8") != nullptr;
    }
  }
  return false;
}

// A terminal that says it takes no control sequences, as an editor's shell buffer does, or says
// nothing about itself. Every other name stands for a terminal that knows the few sequences of
// ecma48.hpp, as every terminal in use does.
bool terminal_takes_no_sequences() {
  const char* name = std::getenv("TERM");
  return name == nullptr || *name == '\0' || std::strcmp(name, "dumb") == 0;
}

}  // namespace

PosixTerminal::~PosixTerminal() {
  flush();
  terminal_state::restore();
  if (own_display_fd_) ::close(display_fd_.value_or(-1));
}

// ---------------------------------------------------------------------------------------------
// Display

int PosixTerminal::display_fd() {
  if (!display_fd_) {
    if (output_is_console()) {
      display_fd_ = STDOUT_FILENO;
    } else {
      // Opening a terminal can wait for a carrier; the writes later should block as usual.
      int fd;
      do {
        fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      } while (fd < 0 && errno == EINTR);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, 0);
        own_display_fd_ = true;
      }
      display_fd_ = fd;
    }
    if (*display_fd_ >= 0 && terminal_takes_no_sequences()) mode_ = Mode::in_order;
  }
  return *display_fd_;
}

bool PosixTerminal::present() {
  return display_fd() >= 0;
}

DisplaySize PosixTerminal::size() {
  if (!size_) {
    size_ = DisplaySize{};
    winsize ws{};
    const int fd = display_fd();
    if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      size_->columns = ws.ws_col;
      size_->lines = ws.ws_row;
    }
  }
  return *size_;
}

// The normal attribute, light grey on black, is the PC's normal text. On a terminal the user's
// own colours are the normal text, so every attribute is drawn as the normal rendition rather
// than as those two colours, which would paint blocks on a light background. It is set once
// before the first drawing, so that a rendition an earlier program left behind does not colour
// ours.
void PosixTerminal::start_drawing() {
  if (mode_ == Mode::undrawn) {
    mode_ = Mode::drawn;
    out_ += ecma48::normal_rendition;
  }
}

void PosixTerminal::move_to(int line, int column) {
  if (!at_ || at_->line != line || at_->column != column) {
    ecma48::cursor_position(out_, line, column);
    at_ = CursorPosition{line, column};
  }
}

// Every byte goes out as its glyph, never as a control code: the text may come from a file.
void PosixTerminal::append_glyph(std::uint8_t ch) {
  if (!utf8_) utf8_ = locale_is_utf8();
  const char16_t code_point = cp437_glyphs[ch];
  if (code_point < 0x80) {
    out_ += static_cast<char>(code_point);
  } else if (*utf8_) {
    ecma48::utf8(out_, code_point);
  } else {
    out_ += '?';
  }
}

void PosixTerminal::put_glyph_at(int line, int column, std::uint8_t ch) {
  start_drawing();
  // Autowrap off, so that a glyph in the last column, the bottom one included, moves nothing.
  // It is off only inside a batch of drawing and back on at the batch's end (flush), so that
  // between writes, while the program waits for a key say, the terminal is as it was found.
  if (!autowrap_off_) {
    out_ += ecma48::autowrap_off;
    autowrap_off_ = true;
  }
  move_to(line, column);
  append_glyph(ch);
  lowest_drawn_ = std::max(lowest_drawn_, line);
  const DisplaySize s = size();
  if (line == s.lines) bottom_blank_ = false;
  // A terminal may show a symbol wider than one cell; the next glyph is then placed anew.
  if (cp437_glyphs[ch] < 0x80 && column < s.columns) {
    at_ = CursorPosition{line, column + 1};
  } else {
    at_.reset();
  }
  if (out_.size() > flush_threshold) flush();
}

// The first clear is the run's first drawing: a job in the background makes none.
void PosixTerminal::blank_lines(int first, int last, std::uint8_t) {
  if (!present()) return;
  if (mode_ != Mode::drawn) look_around();
  if (mode_ == Mode::in_order) return;
  const DisplaySize s = size();
  first = std::max(first, 1);
  last = std::min(last, s.lines);
  if (first > last) return;
  start_drawing();
  if (lowest_drawn_ >= first && lowest_drawn_ <= last) lowest_drawn_ = first - 1;
  if (last == s.lines) {
    move_to(first, 1);
    out_ += ecma48::erase_below;
    bottom_blank_ = true;
    return;
  }
  for (int line = first; line <= last; ++line) {
    move_to(line, 1);
    out_ += ecma48::erase_line;
  }
}

void PosixTerminal::put_char(int line, int column, std::uint8_t ch, std::uint8_t) {
  if (!present() || mode_ == Mode::in_order) return;
  const DisplaySize s = size();
  if (line < 1 || line > s.lines || column < 1 || column > s.columns) return;
  put_glyph_at(line, column, ch);
}

// A line feed at the bottom line moves the whole display up and hands its top line to the
// terminal's scrollback, so that a user can scroll back to what went off the screen. The text
// window above a blank bottom line scrolls so too, as the screen is then the same. Elsewhere,
// deleting the first line pulls up everything below it, the bottom line too, and inserting a
// blank line at the last puts everything below it back in place.
void PosixTerminal::scroll_up(int first, int last, std::uint8_t attribute) {
  if (!present() || mode_ == Mode::in_order) return;
  const DisplaySize s = size();
  first = std::max(first, 1);
  last = std::min(last, s.lines);
  if (first >= last) {
    blank_lines(first, last, attribute);
    return;
  }
  start_drawing();
  if (lowest_drawn_ >= first && lowest_drawn_ <= last) --lowest_drawn_;
  if (first == 1 && (last == s.lines || (last == s.lines - 1 && bottom_blank_))) {
    // Column 1 before the line feed: there it stays, whether the terminal adds a CR or not.
    move_to(s.lines, 1);
    out_ += ecma48::line_feed;
    bottom_blank_ = true;
    return;
  }
  move_to(first, 1);
  out_ += ecma48::delete_line;
  at_.reset();
  if (last < s.lines) {
    move_to(last, 1);
    out_ += ecma48::insert_line;
    at_.reset();
  } else {
    bottom_blank_ = true;
  }
}

// With standard output redirected the display shows only the clear, and its cursor is moved by
// whatever shows the output there (vornik /o | less), never by the run.
void PosixTerminal::set_cursor(int line, int column) {
  if (!output_is_console()) return;
  const DisplaySize s = size();
  want_.line = std::clamp(line, 1, s.lines);
  want_.column = std::clamp(column, 1, s.columns);
}

CursorPosition PosixTerminal::wanted_cursor() {
  return want_;
}

// The program never changes the cursor's shape, so the shape as found is taken to be a visible
// cursor of the terminal's own form; only a change made here is ever undone.
CursorShape PosixTerminal::cursor_shape() {
  return CursorShape{!cursor_hidden_, 0};
}

void PosixTerminal::set_cursor_shape(CursorShape shape) {
  if (!present() || mode_ == Mode::in_order || shape.visible != cursor_hidden_) return;
  out_ += shape.visible ? ecma48::cursor_shown : ecma48::cursor_hidden;
  cursor_hidden_ = !shape.visible;
}

void PosixTerminal::bell() {
  if (present() && mode_ != Mode::in_order) out_ += ecma48::bell;
}

// While a line the run wrote is open at the cursor, a handler that stops or ends the run ends
// that line first, for the shell's notice.
void PosixTerminal::flush() {
  const int fd = display_fd_.value_or(-1);
  if (fd < 0) return;
  if (mode_ == Mode::drawn) move_to(want_.line, want_.column);
  if (autowrap_off_) out_ += ecma48::autowrap_on;
  if (out_.empty()) return;
  terminal_state::line_left_open(-1);
  if (autowrap_off_) terminal_state::display_batch_begins(fd);
  static_cast<void>(write_all(fd, out_));
  if (autowrap_off_) terminal_state::display_batch_ends();
  autowrap_off_ = false;
  out_.clear();
  const bool open = mode_ == Mode::in_order ? line_state_ == LineState::middle
                                            : mode_ == Mode::drawn && want_.column > 1;
  terminal_state::line_left_open(open ? fd : -1);
}

bool PosixTerminal::addressable() {
  if (!present()) return false;
  look_around();
  return mode_ != Mode::in_order;
}

// A shell starts its prompt wherever the cursor stands, and would write it over the last line
// the run showed where that is the cursor's line (the text window's last line keeps the cursor
// after a message's line end). A run that ends in the background leaves the cursor where it is,
// after the shell's prompt perhaps; so does a run whose output another program may be writing
// on the same terminal (vornik /o | less), which has shown nothing there but the clear.
void PosixTerminal::finish() {
  if (!present()) return;
  if (output_is_console()) look_around();
  if (mode_ == Mode::in_order) {
    if (line_state_ == LineState::middle && in_front_ && !skip_line_end_) {
      out_ += "\r\n";
      line_state_ = LineState::start;
    }
  } else if (mode_ == Mode::drawn) {
    const DisplaySize s = size();
    int line = want_.line > lowest_drawn_ ? want_.line : lowest_drawn_ + 1;
    if (line > s.lines) {
      scroll_up(1, s.lines, normal_attribute);
      line = s.lines;
    }
    want_ = CursorPosition{line, 1};
  }
  flush();
}

// At each moment the run would draw (its first clear, each line, each message, the wait for the
// key and its end) it looks at what others may have done to the terminal it shares. A stop
// handed the terminal to others, who wrote on it and moved its cursor; a new size of the window
// made the terminal move its lines, wrapped anew or pushed up into its scrollback; and a job in
// the background would draw over the lines of the job in front. In each case what is left goes in
// order from the cursor, as redirected output goes, rather than at places that no longer hold:
// after a stop from a fresh line, as the cursor may stand after another's text; after a new size
// from where the run left the cursor, as the terminal moves the cursor with the lines.
void PosixTerminal::look_around() {
  const int fd = display_fd();
  if (fd < 0) return;
  const int continues = terminal_state::continue_count();
  if (continues != continues_seen_) {
    continues_seen_ = continues;
    if (mode_ != Mode::undrawn) go_in_order(LineState::unknown);
  }
  if (terminal_state::line_ended_by_stop()) {
    if (mode_ == Mode::in_order) {
      skip_line_end_ = true;
    } else {
      at_.reset();  // a stop that did not happen (an orphaned group) moved it
    }
  }
  const int resizes = terminal_state::resize_count();
  if (resizes != resizes_seen_) {
    resizes_seen_ = resizes;
    size_.reset();
    if (mode_ == Mode::drawn) {
      // The terminal's cursor stands at want_ once the drawing so far is out. When that is above
      // some of the run's lines (a text's own control codes moved it), it goes below them.
      const bool above =
          want_.line < lowest_drawn_ || (want_.line == lowest_drawn_ && want_.column == 1);
      go_in_order(!above && want_.column > 1 ? LineState::middle : LineState::start);
      if (above) {
        out_ += '\r';
        out_.append(static_cast<std::size_t>(lowest_drawn_ - want_.line) + 1, '\n');
      }
    }
  }
  in_front_ = terminal_state::in_front_of(fd);
  if (!in_front_ && mode_ != Mode::in_order) go_in_order(LineState::unknown);
}

// What was drawn at places goes as it was drawn, the cursor last.
void PosixTerminal::go_in_order(LineState state) {
  if (mode_ != Mode::in_order) flush();
  mode_ = Mode::in_order;
  line_state_ = state;
}

// Only CR and LF act; every other byte shows as its glyph. A glyph where the cursor's line is not
// known to be the run's starts a fresh line first.
void PosixTerminal::teletype_byte(char c) {
  if (c == '\r' || c == '\n') {
    if (skip_line_end_) {
      if (c == '\n') skip_line_end_ = false;
      return;
    }
    out_ += c;
    if (c == '\n') line_state_ = LineState::start;
    return;
  }
  skip_line_end_ = false;
  if (line_state_ == LineState::unknown) out_ += "\r\n";
  append_glyph(static_cast<std::uint8_t>(c));
  line_state_ = LineState::middle;
}

// ---------------------------------------------------------------------------------------------
// Standard streams

bool PosixTerminal::output_is_console() {
  if (!stdout_tty_) stdout_tty_ = ::isatty(STDOUT_FILENO) == 1;
  return *stdout_tty_;
}

bool PosixTerminal::input_is_console() {
  return terminal_state::input_is_terminal();
}

bool PosixTerminal::input_in_foreground() {
  return terminal_state::input_in_foreground();
}

void PosixTerminal::write_standard_output(std::string_view bytes) {
  if (output_is_console()) {
    flush();
  } else {
    terminal_state::ignore_sigpipe();
  }
  static_cast<void>(write_all(STDOUT_FILENO, bytes));
}

// Plain output goes one way for each of the terminal's modes. Drawn, every place is known and
// the output steps through them as the PC's teletype output does. Before the program has drawn,
// where the cursor stands is not known, and the terminal is left to step the output by itself
// (a line feed then also returns the carriage, as the terminal's output settings have it); the
// program clears the display before it shows anything else. In order, only the line ends act.
void PosixTerminal::write_plain(std::string_view bytes) {
  if (!output_is_console()) {
    write_standard_output(bytes);
    return;
  }
  display_fd();  // standard output itself, so that the destructor's flush finds it
  look_around();
  for (const char c : bytes) {
    if (c == '\r' || c == '\n') {
      open_line_.clear();
    } else if (open_line_.size() < open_line_limit) {
      open_line_ += c;
    }
  }
  switch (mode_) {
    case Mode::drawn: {
      const DisplaySize s = size();
      teletype(
          bytes, want_, s,
          [this](CursorPosition at, std::uint8_t ch) { put_glyph_at(at.line, at.column, ch); },
          [this, s] { scroll_up(1, s.lines, normal_attribute); }, [this] { out_ += ecma48::bell; });
      break;
    }
    case Mode::undrawn:
      for (const char c : bytes) {
        if (c == '\r' || c == '\n' || c == '\a' || c == '\b') {
          out_ += c;
        } else {
          append_glyph(static_cast<std::uint8_t>(c));
        }
      }
      break;
    case Mode::in_order:
      for (const char c : bytes) teletype_byte(c);
      break;
  }
  if (out_.size() > flush_threshold) flush();
}

// ---------------------------------------------------------------------------------------------
// Keyboard and break checking

void PosixTerminal::discard_typed_keys() {
  terminal_state::discard_typed_keys();
}

// A run stopped at the key and continued in the background gives up the wait, as a run in the
// background makes none.
void PosixTerminal::read_key() {
  flush();
  terminal_state::enter_key_settings();
  unsigned char ch = 0;
  ssize_t n = 0;
  {
    // SIGTTIN held, so that a read from the background fails with EIO rather than stopping the
    // run on the terminal (a job stopped at the key and sent on with bg between the wait and the
    // read).
    const terminal_state::SignalsHeld background_read_fails(SIGTTIN);
    while (wait_for_key()) {
      n = ::read(STDIN_FILENO, &ch, 1);
      if (n >= 0 || errno != EINTR) break;
    }
    // An escape sequence or a character of several bytes answers with its first byte; the rest
    // must not reach whatever reads the terminal next.
    if (n == 1 && (ch == 0x1B || ch >= 0xC0) && input_is_console()) drop_rest_of_key();
  }
  terminal_state::leave_key_settings();
}

// Until a key can be read; false when the run, stopped meanwhile, was continued in the
// background. SIGCONT comes in only inside the wait (pselect lets it in and out at once), so that
// none slips by between the look at the count and the wait; a stop there is handled once it does.
// Continued in the foreground, the run shows the prompt's line again, below what the shell
// wrote meanwhile.
bool PosixTerminal::wait_for_key() {
  for (;;) {
    if (terminal_state::continue_count() != continues_seen_) {
      if (!terminal_state::input_in_foreground()) return false;
      look_around();
      continues_seen_ = terminal_state::continue_count();
      if (mode_ == Mode::in_order) {
        for (const char c : open_line_) teletype_byte(c);
      }
      flush();
      continue;
    }
    const terminal_state::SignalsHeld held(SIGCONT);
    if (terminal_state::continue_count() != continues_seen_) continue;
    fd_set input;
    FD_ZERO(&input);
    FD_SET(STDIN_FILENO, &input);
    const int ready =
        ::pselect(STDIN_FILENO + 1, &input, nullptr, nullptr, nullptr, &held.before());
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
  }
}

void PosixTerminal::drop_rest_of_key() {
  for (int i = 0; i < rest_of_key_reads; ++i) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, rest_of_key_wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (input.revents & POLLIN) == 0) return;
    char rest[64];
    const ssize_t got = ::read(STDIN_FILENO, rest, sizeof rest);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
  }
}

void PosixTerminal::take_run_settings() {
  terminal_state::enter_run_settings(output_is_console(), present());
}

void PosixTerminal::restore_settings_as_found() {
  flush();
  terminal_state::restore();
}

}  // namespace vornik::platform::posix
