/*
 * Keeps a run's output and keys in memory, so that a test can set what the streams meet and look
 * afterwards at what they did. Each call defined here notes itself in the journal first, if one is
 * attached. Plain output is recorded whole, then goes either to standard output or through the
 * teletype rule to the display.
 */
#include "support/fake_streams.hpp"

#include <cstdint>
#include <utility>

#include "platform/teletype.hpp"

namespace vornik::testing {

void FakeStreams::note(std::string what) {
  if (journal != nullptr) journal->push_back(std::move(what));
}

void FakeStreams::write_standard_output(std::string_view bytes) {
  note("standard output " + std::string(bytes));
  ++standard_output_writes;
  if (!refuse_output) standard_output.append(bytes);
}

// On the display by the platforms' own teletype rule, so that a test cannot pass against a copy
// of it that has drifted.
void FakeStreams::write_plain(std::string_view bytes) {
  note("plain " + std::string(bytes));
  plain_output.append(bytes);
  if (!stdout_is_console) {
    if (!refuse_output) standard_output.append(bytes);
    return;
  }
  // With no display to show on, the bytes are still in plain_output and the journal.
  if (display == nullptr || !display->is_present) return;
  const platform::DisplaySize size = display->size();
  // The teletype moves this copy; the display's own cursor is set from it once all bytes are
  // through.
  platform::CursorPosition cursor{display->cursor_line, display->cursor_column};
  platform::teletype(
      bytes, cursor, size,
      [this](platform::CursorPosition at, std::uint8_t ch) {
        display->put_char(at.line, at.column, ch, platform::normal_attribute);
      },
      [this, size] { display->scroll_up(1, size.lines, platform::normal_attribute); },
      [this] { display->bell(); });
  display->cursor_line = cursor.line;
  display->cursor_column = cursor.column;
}

void FakeStreams::discard_typed_keys() {
  note("discard typed keys");
  ++discards;
  typed_keys.clear();
}

void FakeStreams::read_key() {
  note("read key");
  // Keys typed ahead go first. The reference makes the pop below take the key from the queue it
  // was read from.
  std::deque<int>& source = typed_keys.empty() ? keys_to_come : typed_keys;
  if (source.empty()) {
    ++reads_without_key;
    return;
  }
  keys_read.push_back(source.front());
  source.pop_front();
}

void FakeStreams::take_run_settings() {
  note("break checking off");
  ++run_settings_takes;
  // Restore before taking again: a second take in a row would remember the false set below.
  remembered_break_checking_ = break_checking;
  break_checking = false;
}

void FakeStreams::restore_settings_as_found() {
  note("restore break checking");
  ++break_checking_restores;
  break_checking = remembered_break_checking_;
}

}  // namespace vornik::testing
