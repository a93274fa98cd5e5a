#pragma once

#include <cstdint>

#include "io/console.hpp"
#include "io/error_report.hpp"
#include "io/file_channels.hpp"
#include "platform/platform.hpp"

namespace vornik {

// What the main routine works with. Before it carries out a step it names the step's mark, so
// that a failure anywhere inside the step is reported at that call.
struct Runtime {
  platform::System& system;
  Console& console;
  FileChannels& files;
  std::uint16_t mark = 0;

  void at(std::uint16_t step_mark) noexcept { mark = step_mark; }
};

using MainRoutine = void (*)(Runtime&);

// Exit statuses. A reported failure exits with its code, so that a calling script can tell it
// from success.
inline constexpr int exit_normal = 0;
inline constexpr int exit_start_up_failure = 1;

// One whole run: the start-up checks, the main routine, and its end, normal or after the first
// RunTimeError. Returns the exit status.
int run_program(platform::Platform& platform, MainRoutine main_routine);

}  // namespace vornik
