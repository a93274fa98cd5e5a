#pragma once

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
  // Every call in order, for tests of the order of a run's steps.
  std::vector<std::string>* journal = nullptr;

  std::string raw_command_tail() override { return tail; }
  platform::ClockReading read_local_clock() override {
    ++clock_reads;
    note("clock");
    return clock;
  }
  std::optional<std::string> environment(std::string_view name) override {
    const auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  platform::SystemVersion version() override {
    note("version");
    return system_version;
  }
  void pause_before_key() override {
    ++pauses;
    note("pause");
  }

 private:
  void note(const char* what) {
    if (journal != nullptr) journal->emplace_back(what);
  }
};

}  // namespace vornik::testing
