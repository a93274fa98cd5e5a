// Placeholder: a first, minimal implementation.
#include "platform/posix/posix_terminal.hpp"

#include <unistd.h>

namespace vornik::platform::posix {

PosixTerminal::PosixTerminal() = default;
PosixTerminal::~PosixTerminal() = default;
bool PosixTerminal::present() {
  return false;
}
DisplaySize PosixTerminal::size() {
  return {};
}
void PosixTerminal::blank_lines(int, int, std::uint8_t) {}
void PosixTerminal::put_char(int, int, std::uint8_t, std::uint8_t) {}
void PosixTerminal::scroll_up(int, int, std::uint8_t) {}
void PosixTerminal::set_cursor(int, int) {}
void PosixTerminal::cursor(int& line, int& column) {
  line = column = 1;
}
CursorShape PosixTerminal::cursor_shape() {
  return {};
}
void PosixTerminal::set_cursor_shape(CursorShape) {}
void PosixTerminal::bell() {}
void PosixTerminal::flush() {}
bool PosixTerminal::output_is_console() {
  return false;
}
bool PosixTerminal::input_is_console() {
  return false;
}
bool PosixTerminal::write_standard_output(std::string_view bytes) {
  return ::write(1, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
void PosixTerminal::write_plain(std::string_view bytes) {
  write_standard_output(bytes);
}
void PosixTerminal::discard_typed_keys() {}
int PosixTerminal::read_key() {
  return 0;
}
void PosixTerminal::break_checking_off() {}
void PosixTerminal::restore_break_checking() {}

}  // namespace vornik::platform::posix
