#include "io/console.hpp"

#include <algorithm>

namespace vornik {
namespace {

constexpr std::uint8_t bell = 7;
constexpr std::uint8_t tab = 9;
constexpr std::uint8_t line_feed = 10;
constexpr std::uint8_t home = 11;
constexpr std::uint8_t form_feed = 12;
constexpr std::uint8_t carriage_return = 13;
constexpr std::uint8_t cursor_right = 28;
constexpr std::uint8_t cursor_left = 29;
constexpr std::uint8_t cursor_up = 30;
constexpr std::uint8_t cursor_down = 31;

constexpr int tab_width = 8;

// Redirected output is held until it passes this size, then handed over whole; a run writes
// far less.
constexpr std::size_t pending_limit = 65536;

}  // namespace

Console::Console(platform::Display& display, platform::Streams& streams)
    : display_(display), streams_(streams) {}

void Console::start() {
  display_present_ = display_.present();
  if (display_present_) {
    const platform::DisplaySize size = display_.size();
    // A display of a single line would leave no text window; such sizes are taken as the least
    // that works.
    width_ = std::max(size.columns, 1);
    height_ = std::max(size.lines, 2);
    const platform::CursorPosition at = display_.wanted_cursor();
    line_ = std::clamp(at.line, 1, height_);
    column_ = std::clamp(at.column, 1, width_);
    shape_at_start_ = display_.cursor_shape();
  }
  output_is_console_ = streams_.output_is_console();
  input_is_console_ = streams_.input_is_console();
}

void Console::blank_display() {
  if (display_present_) {
    // The text window and the bottom line together, in one call.
    display_.blank_lines(1, height_, platform::normal_attribute);
  }
  line_ = 1;
  column_ = 1;
}

void Console::clear_screen() {
  blank_display();
  if (display_present_) display_.set_cursor(line_, column_);
}

// The cursor goes to the next line; on the text window's last line the window moves up instead,
// and the bottom line of the display stays as it is.
void Console::end_of_line() {
  column_ = 1;
  if (line_ < height_ - 1) {
    ++line_;
  } else {
    display_.scroll_up(1, height_ - 1, platform::normal_attribute);
    line_ = height_ - 1;
  }
}

void Console::put(std::uint8_t ch) {
  if (column_ > width_) end_of_line();
  display_.put_char(line_, column_, ch, platform::normal_attribute);
  ++column_;
}

void Console::show_cursor() {
  display_.set_cursor(line_, std::min(column_, width_));
}

// On a display that shows output only in order (a terminal that takes no control sequences),
// the line goes as it goes to redirected output, and the display's cursor rules do not apply.
void Console::write_line(const Text& text) {
  if (!output_is_console_ || !display_.addressable()) {
    for (const char c : text.bytes()) {
      if (c == '\r' || c == '\n') {
        pending_lines_ += "\r\n";
      } else {
        pending_lines_ += c;
      }
    }
    pending_lines_ += "\r\n";
    if (pending_lines_.size() > pending_limit) write_pending_lines();
    return;
  }
  for (std::size_t i = 0; i < text.length(); ++i) {
    const std::uint8_t ch = text[i];
    switch (ch) {
      case bell:
        display_.bell();
        break;
      case tab:
        // A display narrower than a tab stop has no stop on its lines: the tab fills the line
        // to its edge and stops there, rather than wrapping for ever.
        do {
          put(' ');
        } while (width_ < tab_width ? column_ <= width_ : (column_ - 1) % tab_width != 0);
        break;
      case line_feed:
      case carriage_return:
        end_of_line();
        break;
      case home:
        line_ = 1;
        column_ = 1;
        break;
      case form_feed:
        blank_display();
        break;
      case cursor_right:
        if (column_ < width_) {
          ++column_;
        } else if (line_ < height_ - 1) {
          ++line_;
          column_ = 1;
        }
        break;
      case cursor_left:
        if (column_ > 1) {
          column_ = std::min(column_ - 1, width_);
        } else if (line_ > 1) {
          --line_;
          column_ = width_;
        }
        break;
      case cursor_up:
        if (line_ > 1) --line_;
        break;
      case cursor_down:
        if (line_ < height_ - 1) ++line_;
        break;
      default:
        put(ch);
    }
  }
  end_of_line();
  // The visible cursor follows, so that a message written next appears where the text ended.
  show_cursor();
}

void Console::write_pending_lines() {
  if (pending_lines_.empty()) return;
  if (output_is_console_) {
    streams_.write_plain(pending_lines_);
  } else {
    display_first();
    streams_.write_standard_output(pending_lines_);
  }
  pending_lines_.clear();
}

// Redirected output may go to a program that writes it on the same display (vornik /o | less):
// what the display was given before (the clear) reaches it first, in the program's own order.
void Console::display_first() {
  if (!output_is_console_ && display_present_) display_.flush();
}

// A message is shown at once: the key prompt must be on the screen during the pause before the
// keys typed so far are dropped.
void Console::write_message(std::string_view text) {
  write_pending_lines();
  display_first();
  streams_.write_plain(text);
  if (output_is_console_ && display_present_) display_.flush();
}

// On the display the line feed has taken the visible cursor to the next line (the whole display
// scrolls at its bottom line); the console's cursor goes there, kept inside the text window.
// Redirected, the display has not moved, and the console's cursor goes to the next line itself.
void Console::message_new_line() {
  write_pending_lines();
  display_first();
  streams_.write_plain("\r\n");
  const int line =
      output_is_console_ && display_present_ ? display_.wanted_cursor().line : line_ + 1;
  line_ = std::clamp(line, 1, height_ - 1);
  column_ = 1;
}

void Console::hand_over() {
  write_pending_lines();
  if (display_present_) display_.flush();
}

// Redirected, the display's cursor stays where the clear put it, or where a program that shows
// the output on the same display (vornik /o | less) has taken it since: a move there at the end
// would put the shell's prompt over that program's lines.
void Console::end() {
  write_pending_lines();
  if (display_present_) {
    if (output_is_console_) show_cursor();
    display_.set_cursor_shape(shape_at_start_);
    display_.finish();
  }
}

}  // namespace vornik
