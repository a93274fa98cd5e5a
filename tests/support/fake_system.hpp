#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace vornik::testing {

// The command tail, clock, environment and version, all settable.
class FakeSystem final : public platform::System {
 public:
  std::string tail;
  platform::ClockReading clock{};
  std::map<std::string, std::string> env;
  platform::SystemVersion system_version{7, 0};
  int clock_reads = 0;
  int time_zone_loads = 0;
  int pauses = 0;
  // The sleeps asked for, and how long they lasted all together. Each lasts at least a tick, as
  // Windows' Sleep lasts one of its timer; 0: as long as was asked.
  int sleeps = 0;
  std::chrono::microseconds slept{0};
  std::chrono::microseconds tick{0};
  // Every call in order, for tests of the order of a run's steps.
  std::vector<std::string>* journal = nullptr;

  std::string raw_command_tail() override { return tail; }
  platform::ClockReading read_local_clock() override;
  std::optional<std::string> environment(std::string_view name) override;
  platform::SystemVersion version() override;
  void load_time_zone() override;
  void pause_before_key() override;
  std::chrono::microseconds sleep(std::chrono::microseconds duration) override {
    ++sleeps;
    const std::chrono::microseconds lasted = std::max(duration, tick);
    slept += lasted;
    return lasted;
  }

 private:
  void note(const char* what);
};

}  // namespace vornik::testing
