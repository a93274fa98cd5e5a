/*
 * Serves arguments, clock, environment and sleeps through the C library; load_time_zone goes
 * before read_local_clock, whose localtime_r need not load the zone's rules itself.
 */
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace vornik::platform::posix {

class PosixSystem final : public System {
 public:
  PosixSystem(int argc, char** argv);
  std::string raw_command_tail() override;
  ClockReading read_local_clock() override;
  std::optional<std::string> environment(std::string_view name) override;
  SystemVersion version() override;
  void load_time_zone() override;
  void pause_before_key() override;
  // Gives the longer of the request and the measured time, so never less than asked.
  std::chrono::microseconds sleep(std::chrono::microseconds duration) override;

 private:
  int argc_;
  // Borrowed, not copied: the array must outlive this object.
  char** argv_;
};

}  // namespace vornik::platform::posix
