#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "text/text.hpp"

namespace vornik {

// The console output service: line output to the display (with its own cursor, text window and
// scrolling) or, when standard output is redirected, plain bytes to standard output.
class Console {
 public:
  Console(platform::Display& display, platform::Streams& streams);

  // Before the program's first statement: takes the display's size and cursor, and decides
  // whether standard output and standard input are the console.
  void start();
  bool output_is_console() const noexcept { return output_is_console_; }
  bool input_is_console() const noexcept { return input_is_console_; }

  void clear_screen();
  void write_line(const Text& text);
  // The failure report's output, through the plain character output.
  void write_message(std::string_view text);
  void message_new_line();
  // Hands what has been written so far to standard output and to the display. Output is
  // gathered for speed, but never held past the run's next file work.
  void hand_over();
  // The end of a run: the visible cursor at the console's cursor, the cursor shape as found, and
  // the display's own end (on a POSIX terminal the cursor below everything shown).
  void end();

 private:
  void put(std::uint8_t ch);
  void end_of_line();
  void blank_display();
  void show_cursor();
  void write_pending_lines();
  void display_first();

  platform::Display& display_;
  platform::Streams& streams_;
  bool output_is_console_ = false;
  bool input_is_console_ = false;
  bool display_present_ = false;
  int width_ = 80;
  int height_ = 25;
  int line_ = 1;  // the console's cursor, counted from 1; column W + 1 is past the edge
  int column_ = 1;
  platform::CursorShape shape_at_start_{};
  // Line output as bytes (redirected, or for a display that shows output only in order), handed
  // over in one piece before any plain output and at the end.
  std::string pending_lines_;
};

}  // namespace vornik
