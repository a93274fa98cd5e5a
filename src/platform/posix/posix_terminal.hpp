#pragma once

#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace vornik::platform::posix {

// The controlling terminal: both the display and the standard streams, as they share its state.
// The display is standard output when that is a terminal, else /dev/tty when the process has
// one, else absent. Nothing is asked of the system before it is needed.
class PosixTerminal final : public Display, public Streams {
 public:
  PosixTerminal() = default;
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  // Display
  bool present() override;
  DisplaySize size() override;
  void blank_lines(int first, int last, std::uint8_t attribute) override;
  void put_char(int line, int column, std::uint8_t ch, std::uint8_t attribute) override;
  void scroll_up(int first, int last, std::uint8_t attribute) override;
  void set_cursor(int line, int column) override;
  CursorPosition wanted_cursor() override;
  CursorShape cursor_shape() override;
  void set_cursor_shape(CursorShape shape) override;
  void bell() override;
  void flush() override;
  bool addressable() override;
  void finish() override;

  // Streams
  bool output_is_console() override;
  bool input_is_console() override;
  bool input_in_foreground() override;
  void write_standard_output(std::string_view bytes) override;
  void write_plain(std::string_view bytes) override;
  void discard_typed_keys() override;
  void read_key() override;
  void take_run_settings() override;
  void restore_settings_as_found() override;

 private:
  // How output reaches the display. Undrawn until the program's first drawing, then drawn at
  // known places; in order, with no control sequence, once the places are lost or from the start
  // on a terminal that takes none.
  enum class Mode : std::uint8_t { undrawn, drawn, in_order };
  enum class LineState : std::uint8_t { start, middle, unknown };

  int display_fd();
  void start_drawing();
  void append_glyph(std::uint8_t ch);
  void put_glyph_at(int line, int column, std::uint8_t ch);
  void look_around();
  void go_in_order(LineState state);
  void teletype_byte(char c);
  void move_to(int line, int column);
  bool wait_for_key();
  void drop_rest_of_key();

  std::optional<bool> stdout_tty_;  // asked once, when first needed
  std::optional<int> display_fd_;   // once decided; -1 when the process has no display
  bool own_display_fd_ = false;
  std::optional<DisplaySize> size_;  // asked when first needed, and again after a resize
  std::optional<bool> utf8_;         // whether glyphs go out as UTF-8, decided at the first glyph

  // In order: a terminal that takes no sequences (TERM dumb, unset or empty), or one that the run
  // no longer knows the places of: others wrote on it while the run was stopped, its window
  // changed its size, or the run is a job in its background. Drawn: once the program draws,
  // every position on the display is known; positions before that (where the cursor stood at
  // start) are never asked of the terminal, as the program clears the display before it writes
  // anything.
  Mode mode_ = Mode::undrawn;
  LineState line_state_ = LineState::start;  // of the cursor, in order
  int continues_seen_ = 0;
  int resizes_seen_ = 0;
  bool in_front_ = true;  // in the terminal's foreground when last looked
  // A stop's handler wrote the line end that the run's next one would write.
  bool skip_line_end_ = false;
  // What plain output has put on the cursor's line since its last line end (the key prompt), to
  // show again once others have written below it; no longer than a line of any display.
  std::string open_line_;

  bool autowrap_off_ = false;  // the buffer holds an open autowrap-off batch
  bool cursor_hidden_ = false;
  CursorPosition want_{};             // the visible cursor
  std::optional<CursorPosition> at_;  // where the terminal's cursor stands, when known
  int lowest_drawn_ = 0;              // no line below it holds anything the run drew; 0 = none
  bool bottom_blank_ = false;         // the bottom line is known to hold nothing
  std::string out_;                   // for the display, written at flush()
};

}  // namespace vornik::platform::posix
