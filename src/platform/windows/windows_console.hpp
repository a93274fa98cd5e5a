#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace vornik::platform::windows {

// The console window: the display (a screen buffer, drawn cell by cell through the console API,
// with coordinates relative to its visible window) and the standard streams, keyboard and break
// checking, which share its handles.
class WindowsConsole final : public Display, public Streams {
 public:
  WindowsConsole();
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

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
  // Every position can be drawn at, and the command interpreter starts its prompt on a line of
  // its own: the run's end needs nothing more than the drawing handed over.
  bool addressable() override { return true; }
  void finish() override { flush(); }

  // Streams
  bool output_is_console() override;
  bool input_is_console() override;
  // A console has no background jobs.
  bool input_in_foreground() override { return true; }
  void write_standard_output(std::string_view bytes) override;
  void write_plain(std::string_view bytes) override;
  void discard_typed_keys() override;
  void read_key() override;
  void take_run_settings() override;
  void restore_settings_as_found() override;

 private:
  using Handle = void*;

  Handle display();
  bool learn_window();
  void add_to_run(int line, int column, std::uint8_t ch);
  void flush_run();
  void apply_cursor();

  Handle out_;
  Handle in_;
  int out_is_console_ = -1;  // -1 not yet asked
  int in_is_console_ = -1;
  Handle display_ = nullptr;
  bool display_known_ = false;
  bool own_display_ = false;

  // The visible window within the screen buffer, in buffer coordinates.
  int left_ = 0;
  int top_ = 0;
  int buffer_columns_ = 80;
  DisplaySize size_{};

  // Where the visible cursor is to go, applied before anything that depends on it.
  CursorPosition want_{};
  bool cursor_pending_ = false;

  // Adjacent cells of one line, written in one call each for characters and attributes.
  int run_line_ = 0;
  int run_column_ = 0;
  std::wstring run_chars_;
  std::vector<std::uint16_t> run_attributes_;

  bool shape_known_ = false;
  CursorShape shape_{};

  bool break_off_ = false;
  bool input_mode_saved_ = false;
  unsigned long input_mode_ = 0;
};

}  // namespace vornik::platform::windows
