#pragma once

#include <cstdint>
#include <string>

#include "io/console.hpp"
#include "io/error_report.hpp"
#include "io/file_channels.hpp"
#include "platform/platform.hpp"

namespace vornik {

// The local time of day as the clock gives it, hundredths included.
using ClockReading = platform::ClockReading;

// What the main routine works with: the console, the files, and the two inputs it takes from the
// system. Before it carries out a step it names the step's mark, so that a failure anywhere
// inside the step is reported at that call.
class RoutineContext {
 public:
  RoutineContext(platform::System& system, Console& run_console, FileChannels& run_files)
      : console(run_console), files(run_files), system_(system) {}

  Console& console;
  FileChannels& files;
  std::uint16_t mark = 0;

  void at(std::uint16_t step_mark) noexcept { mark = step_mark; }

  // The characters after the program's name, as the system hands them over; read_command_tail
  // makes the switch's text of them.
  std::string raw_command_tail() const { return system_.raw_command_tail(); }
  ClockReading read_local_clock() const { return system_.read_local_clock(); }

 private:
  platform::System& system_;
};

using MainRoutine = void (*)(RoutineContext&);

// Exit statuses. A reported failure exits with its code, so that a calling script can tell it
// from success.
inline constexpr int exit_normal = 0;
inline constexpr int exit_start_up_failure = 1;

// One whole run: the start-up checks, the main routine, and its end, normal or after the first
// RunTimeError. Returns the exit status.
int run_program(platform::Platform& platform, MainRoutine main_routine);

}  // namespace vornik
