#pragma once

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
  int pauses = 0;
  // The sleeps asked for, and how long they were all together.
  int sleeps = 0;
  std::chrono::microseconds slept{0};
  // Every call in order, for tests of the order of a run's steps.
  std::vector<std::string>* journal = nullptr;

  std::string raw_command_tail() override { return tail; }
  platform::ClockReading read_local_clock() override;
  std::optional<std::string> environment(std::string_view name) override;
  platform::SystemVersion version() override;
  void pause_before_key() override;
  void sleep(std::chrono::microseconds duration) override {
    ++sleeps;
    slept += duration;
  }

 private:
  void note(const char* what);
};

}  // namespace vornik::testing
