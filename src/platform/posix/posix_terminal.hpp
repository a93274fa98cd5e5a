#pragma once

#include "platform/platform.hpp"

namespace vornik::platform::posix {

// The controlling terminal: both the display and the standard streams, as they share its state.
class PosixTerminal final : public Display, public Console {
 public:
  PosixTerminal();
  ~PosixTerminal() override;

  // Display
  bool present() override;
  DisplaySize size() override;
  void blank_lines(int first, int last, std::uint8_t attribute) override;
  void put_char(int line, int column, std::uint8_t ch, std::uint8_t attribute) override;
  void scroll_up(int first, int last, std::uint8_t attribute) override;
  void set_cursor(int line, int column) override;
  void cursor(int& line, int& column) override;
  CursorShape cursor_shape() override;
  void set_cursor_shape(CursorShape shape) override;
  void bell() override;
  void flush() override;

  // Console
  bool output_is_console() override;
  bool input_is_console() override;
  bool write_standard_output(std::string_view bytes) override;
  void write_plain(std::string_view bytes) override;
  void discard_typed_keys() override;
  int read_key() override;
  void break_checking_off() override;
  void restore_break_checking() override;
};

}  // namespace vornik::platform::posix
