#include "support/fake_streams.hpp"

#include <utility>

namespace vornik::testing {

void FakeStreams::note(std::string what) {
  if (journal != nullptr) journal->push_back(std::move(what));
}

bool FakeStreams::write_standard_output(std::string_view bytes) {
  note("standard output " + std::string(bytes));
  ++standard_output_writes;
  if (refuse_output) return false;
  standard_output.append(bytes);
  return true;
}

void FakeStreams::write_plain(std::string_view bytes) {
  note("plain " + std::string(bytes));
  plain_output.append(bytes);
  if (!stdout_is_console) {
    if (!refuse_output) standard_output.append(bytes);
    return;
  }
  if (display == nullptr || !display->is_present) return;
  for (const char c : bytes) teletype(static_cast<unsigned char>(c));
}

void FakeStreams::line_feed() {
  const platform::DisplaySize size = display->size();
  if (display->cursor_line < size.lines) {
    ++display->cursor_line;
  } else {
    display->scroll_up(1, size.lines, platform::normal_attribute);
  }
}

// As the PC's teletype output: CR, LF, BEL and backspace act; any other byte is put as its glyph
// and a glyph in the last column moves on to the next line; the whole display scrolls.
void FakeStreams::teletype(unsigned char ch) {
  const platform::DisplaySize size = display->size();
  switch (ch) {
    case '\r':
      display->cursor_column = 1;
      break;
    case '\n':
      line_feed();
      break;
    case '\a':
      display->bell();
      break;
    case '\b':
      if (display->cursor_column > 1) --display->cursor_column;
      break;
    default:
      display->put_char(display->cursor_line, display->cursor_column, ch,
                        platform::normal_attribute);
      if (display->cursor_column < size.columns) {
        ++display->cursor_column;
      } else {
        display->cursor_column = 1;
        line_feed();
      }
  }
}

void FakeStreams::discard_typed_keys() {
  note("discard typed keys");
  ++discards;
  typed_keys.clear();
}

int FakeStreams::read_key() {
  note("read key");
  std::deque<int>& source = typed_keys.empty() ? keys_to_come : typed_keys;
  if (source.empty()) {
    ++reads_without_key;
    return 0;
  }
  const int key = source.front();
  source.pop_front();
  keys_read.push_back(key);
  return key;
}

void FakeStreams::break_checking_off() {
  note("break checking off");
  ++break_checking_offs;
  remembered_break_checking_ = break_checking;
  break_checking = false;
}

void FakeStreams::restore_break_checking() {
  note("restore break checking");
  ++break_checking_restores;
  break_checking = remembered_break_checking_;
}

}  // namespace vornik::testing
