#pragma once

#include <string>

#include "platform/platform.hpp"

namespace vornik::platform::windows {

// The tail of the command line after the program's name, as Windows hands it over: the name is
// skipped by the quoting rules the C run-time uses, the rest is kept exactly, its leading blank
// included. Separate so that it can be tested with any line.
std::string tail_of_command_line(std::string_view line);

class WindowsSystem final : public System {
 public:
  WindowsSystem();
  std::string raw_command_tail() override;
  ClockReading read_local_clock() override;
  std::optional<std::string> environment(std::string_view name) override;
  SystemVersion version() override;
  void load_time_zone() override;
  void pause_before_key() override;
  std::chrono::microseconds sleep(std::chrono::microseconds duration) override;

 private:
  std::string tail_;
};

}  // namespace vornik::platform::windows
