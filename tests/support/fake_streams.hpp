#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/fake_display.hpp"

namespace vornik::testing {

// Standard output and input, the keyboard and break checking, in memory.
class FakeStreams final : public platform::Streams {
 public:
  bool stdout_is_console = true;
  bool stdin_is_console = true;
  // The run is not a job in its terminal's background.
  bool stdin_in_foreground = true;
  // Where plain output shows, teletype fashion, while standard output is the console.
  FakeDisplay* display = nullptr;

  // Every byte standard output took: redirected line output, and plain output when redirected.
  std::string standard_output;
  int standard_output_writes = 0;
  // Standard output takes nothing, as on a full disk.
  bool refuse_output = false;
  // Every byte of plain output, wherever it went.
  std::string plain_output;

  // Keys already typed when the program looks (discard_typed_keys drops them), and keys pressed
  // while it waits. With no key left, read_key counts the miss.
  std::deque<int> typed_keys;
  std::deque<int> keys_to_come;
  std::vector<int> keys_read;
  int discards = 0;
  int reads_without_key = 0;

  bool break_checking = true;  // the system's setting
  int run_settings_takes = 0;
  int break_checking_restores = 0;

  // Every call in order, for tests of the order of a run's steps.
  std::vector<std::string>* journal = nullptr;

  bool output_is_console() override { return stdout_is_console; }
  bool input_is_console() override { return stdin_is_console; }
  bool input_in_foreground() override { return stdin_in_foreground; }
  void write_standard_output(std::string_view bytes) override;
  void write_plain(std::string_view bytes) override;
  void discard_typed_keys() override;
  void read_key() override;
  void take_run_settings() override;
  void restore_settings_as_found() override;

 private:
  void note(std::string what);

  bool remembered_break_checking_ = true;
};

}  // namespace vornik::testing
