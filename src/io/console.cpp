// Placeholder: redirected output only.
#include "io/console.hpp"

#include <string>

namespace vornik {

Console::Console(platform::Display& display, platform::Console& streams)
    : display_(display), streams_(streams) {}

void Console::start() {
  output_is_console_ = streams_.output_is_console();
  input_is_console_ = streams_.input_is_console();
}

void Console::clear_screen() {
  line_ = 1;
  column_ = 1;
}

void Console::console_write_line(const Text& text) {
  std::string out;
  for (const char c : text.bytes()) {
    if (c == '\r' || c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  out += "\r\n";
  streams_.write_standard_output(out);
}

void Console::write_message(std::string_view text) {
  streams_.write_plain(text);
}
void Console::message_new_line() {
  streams_.write_plain("\r\n");
}
void Console::end() {
  display_.flush();
}

}  // namespace vornik
