#include "windows_console.hpp"

#include <windows.h>

#include <algorithm>

#include "cp437.hpp"
#include "platform/teletype.hpp"

namespace vornik::platform::windows {
namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

// Break keys neither interrupt the run nor show anything; closing the window or ending the
// session still ends the program as usual.
BOOL WINAPI ignore_break(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// Keys that only change the meaning of others do not answer a prompt.
bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

COORD coord(int x, int y) {
  return COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)};
}

}  // namespace

WindowsConsole::WindowsConsole()
    : out_(GetStdHandle(STD_OUTPUT_HANDLE)), in_(GetStdHandle(STD_INPUT_HANDLE)) {}

WindowsConsole::~WindowsConsole() {
  flush();
  restore_settings_as_found();
  if (own_display_) CloseHandle(display_);
}

// ---------------------------------------------------------------------------------------------
// Display

// Standard output when it is the console; otherwise the console of the process, if it has one,
// so that clearing still acts on it.
WindowsConsole::Handle WindowsConsole::display() {
  if (!display_known_) {
    display_known_ = true;
    if (output_is_console()) {
      display_ = out_;
    } else {
      const HANDLE handle =
          CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        display_ = handle;
        own_display_ = true;
      }
    }
    if (display_ != nullptr && !learn_window()) {
      if (own_display_) CloseHandle(display_);
      own_display_ = false;
      display_ = nullptr;
    }
  }
  return display_;
}

// The display is the visible window of the screen buffer, not the whole buffer with its
// scroll-back: what the user sees is what is cleared and drawn.
bool WindowsConsole::learn_window() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(display_, &info)) return false;
  left_ = info.srWindow.Left;
  top_ = info.srWindow.Top;
  buffer_columns_ = info.dwSize.X;
  size_.columns = std::max(info.srWindow.Right - info.srWindow.Left + 1, 1);
  size_.lines = std::max(info.srWindow.Bottom - info.srWindow.Top + 1, 1);
  want_.line = std::clamp(info.dwCursorPosition.Y - top_ + 1, 1, size_.lines);
  want_.column = std::clamp(info.dwCursorPosition.X - left_ + 1, 1, size_.columns);
  return true;
}

bool WindowsConsole::present() {
  return display() != nullptr;
}

DisplaySize WindowsConsole::size() {
  display();
  return size_;
}

void WindowsConsole::flush_run() {
  if (run_chars_.empty()) return;
  const COORD at = coord(left_ + run_column_ - 1, top_ + run_line_ - 1);
  const auto n = static_cast<DWORD>(run_chars_.size());
  DWORD done = 0;
  WriteConsoleOutputCharacterW(display_, run_chars_.data(), n, at, &done);
  // Plain output keeps the attributes of the cells it writes over, as a teletype write does.
  if (!run_attributes_.empty()) {
    WriteConsoleOutputAttribute(display_, run_attributes_.data(), n, at, &done);
  }
  run_chars_.clear();
  run_attributes_.clear();
}

void WindowsConsole::apply_cursor() {
  if (!cursor_pending_) return;
  cursor_pending_ = false;
  SetConsoleCursorPosition(display_, coord(left_ + want_.column - 1, top_ + want_.line - 1));
}

void WindowsConsole::blank_lines(int first, int last, std::uint8_t attribute) {
  if (!present()) return;
  flush_run();
  first = std::max(first, 1);
  last = std::min(last, size_.lines);
  if (first > last) return;
  DWORD done = 0;
  // A window as wide as the buffer makes the lines one stretch of cells: one call each.
  const bool whole_rows = left_ == 0 && size_.columns == buffer_columns_;
  const int rows = whole_rows ? 1 : last - first + 1;
  const auto cells = static_cast<DWORD>(size_.columns * (whole_rows ? last - first + 1 : 1));
  for (int row = 0; row < rows; ++row) {
    const COORD at = coord(left_, top_ + first - 1 + row);
    FillConsoleOutputCharacterW(display_, L' ', cells, at, &done);
    FillConsoleOutputAttribute(display_, attribute, cells, at, &done);
  }
}

// Adjacent cells of one line go out in one call; a cell elsewhere hands the run over first.
void WindowsConsole::add_to_run(int line, int column, std::uint8_t ch) {
  if (!run_chars_.empty() &&
      (line != run_line_ || column != run_column_ + static_cast<int>(run_chars_.size()))) {
    flush_run();
  }
  if (run_chars_.empty()) {
    run_line_ = line;
    run_column_ = column;
  }
  run_chars_ += static_cast<wchar_t>(cp437_glyphs[ch]);
}

// Every byte is shown as its glyph, never acted upon: the text may come from a file.
void WindowsConsole::put_char(int line, int column, std::uint8_t ch, std::uint8_t attribute) {
  if (!present()) return;
  if (line < 1 || line > size_.lines || column < 1 || column > size_.columns) return;
  add_to_run(line, column, ch);
  run_attributes_.push_back(attribute);
}

void WindowsConsole::scroll_up(int first, int last, std::uint8_t attribute) {
  if (!present()) return;
  flush_run();
  first = std::max(first, 1);
  last = std::min(last, size_.lines);
  if (first >= last) {
    blank_lines(first, last, attribute);
    return;
  }
  const auto right = static_cast<SHORT>(left_ + size_.columns - 1);
  const SMALL_RECT source{static_cast<SHORT>(left_), static_cast<SHORT>(top_ + first), right,
                          static_cast<SHORT>(top_ + last - 1)};
  const SMALL_RECT clip{static_cast<SHORT>(left_), static_cast<SHORT>(top_ + first - 1), right,
                        static_cast<SHORT>(top_ + last - 1)};
  CHAR_INFO fill{};
  fill.Char.UnicodeChar = L' ';
  fill.Attributes = attribute;
  ScrollConsoleScreenBufferW(display_, &source, &clip, coord(left_, top_ + first - 1), &fill);
}

void WindowsConsole::set_cursor(int line, int column) {
  if (!present()) return;
  want_.line = std::clamp(line, 1, size_.lines);
  want_.column = std::clamp(column, 1, size_.columns);
  cursor_pending_ = true;
}

CursorPosition WindowsConsole::wanted_cursor() {
  return want_;
}

CursorShape WindowsConsole::cursor_shape() {
  if (!shape_known_ && present()) {
    CONSOLE_CURSOR_INFO info{};
    if (GetConsoleCursorInfo(display_, &info)) {
      shape_known_ = true;
      shape_ = CursorShape{info.bVisible != 0, static_cast<int>(info.dwSize)};
    }
  }
  return shape_;
}

// Only a change is made: the program itself never alters the shape, so putting back the shape
// as found costs nothing.
void WindowsConsole::set_cursor_shape(CursorShape shape) {
  if (!present()) return;
  const CursorShape now = cursor_shape();
  if (shape.size == 0) shape.size = now.size;
  if (shape_known_ && shape.visible == now.visible && shape.size == now.size) return;
  CONSOLE_CURSOR_INFO info{};
  info.bVisible = shape.visible ? TRUE : FALSE;
  info.dwSize = static_cast<DWORD>(std::clamp(shape.size, 1, 100));
  if (SetConsoleCursorInfo(display_, &info)) {
    shape_known_ = true;
    shape_ = shape;
  }
}

void WindowsConsole::bell() {
  if (!present()) return;
  flush_run();
  DWORD done = 0;
  WriteConsoleA(display_, "\a", 1, &done, nullptr);
}

void WindowsConsole::flush() {
  if (display_ == nullptr) return;
  flush_run();
  apply_cursor();
}

// ---------------------------------------------------------------------------------------------
// Standard streams

bool WindowsConsole::output_is_console() {
  if (out_is_console_ < 0) out_is_console_ = is_console(out_) ? 1 : 0;
  return out_is_console_ == 1;
}

bool WindowsConsole::input_is_console() {
  if (in_is_console_ < 0) in_is_console_ = is_console(in_) ? 1 : 0;
  return in_is_console_ == 1;
}

void WindowsConsole::write_standard_output(std::string_view bytes) {
  if (out_ == nullptr || out_ == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(out_, bytes.data(), want, &n, nullptr) || n == 0) return;
    bytes.remove_prefix(n);
  }
}

// Teletype fashion at the visible cursor, drawn here rather than left to the console's own
// processing, which would act on tabs and escape sequences and read the bytes in whatever code
// page the console has. At the last line of the window the whole window moves up, its bottom
// line included; the scroll-back above it is left alone.
void WindowsConsole::write_plain(std::string_view bytes) {
  if (!output_is_console() || !present()) {
    write_standard_output(bytes);
    return;
  }
  flush_run();
  cursor_pending_ = false;
  teletype(
      bytes, want_, size_,
      [this](CursorPosition at, std::uint8_t ch) { add_to_run(at.line, at.column, ch); },
      [this] { scroll_up(1, size_.lines, normal_attribute); }, [this] { bell(); });
  flush_run();
  cursor_pending_ = true;
  apply_cursor();
}

// A console may take in what was typed only once its input is waited on (wine's console on a
// Unix terminal does, and does not always end the wait when the keys come in), so the input is
// waited on briefly and whatever has come in is dropped, until nothing more comes.
void WindowsConsole::discard_typed_keys() {
  if (!input_is_console()) return;
  constexpr DWORD settle_ms = 10;
  constexpr int rounds = 64;  // keys that keep coming do not hold the prompt up for ever
  FlushConsoleInputBuffer(in_);
  for (int i = 0; i < rounds; ++i) {
    WaitForSingleObject(in_, settle_ms);
    DWORD pending = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &pending) || pending == 0) break;
    FlushConsoleInputBuffer(in_);
  }
}

// One key-down event that carries a key rather than a modifier. Ctrl-C is a key here, as
// processed input is off for the run.
void WindowsConsole::read_key() {
  flush();
  if (!input_is_console()) return;
  for (;;) {
    INPUT_RECORD record{};
    DWORD n = 0;
    if (!ReadConsoleInputW(in_, &record, 1, &n) || n == 0) return;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (key.bKeyDown && !is_modifier(key.wVirtualKeyCode)) return;
  }
}

void WindowsConsole::take_run_settings() {
  if (break_off_) return;
  break_off_ = true;
  SetConsoleCtrlHandler(ignore_break, TRUE);
  DWORD mode = 0;
  if (input_is_console() && GetConsoleMode(in_, &mode)) {
    input_mode_saved_ = true;
    input_mode_ = mode;
    SetConsoleMode(in_, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  }
}

void WindowsConsole::restore_settings_as_found() {
  if (!break_off_) return;
  break_off_ = false;
  if (input_mode_saved_) SetConsoleMode(in_, input_mode_);
  input_mode_saved_ = false;
  SetConsoleCtrlHandler(ignore_break, FALSE);
}

}  // namespace vornik::platform::windows
