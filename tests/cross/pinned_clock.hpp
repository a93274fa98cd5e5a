#pragma once

// The System of the test-only programs: the real one, except that the clock reads the time of
// day from VORNIK_TEST_CLOCK ("hh:mm:ss.cc").

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace vornik::cross {

class PinnedClock final : public platform::System {
 public:
  explicit PinnedClock(platform::System& real) : real_(real) {}
  std::string raw_command_tail() override { return real_.raw_command_tail(); }
  platform::ClockReading read_local_clock() override {
    // A check that forgot the clock, or misspelt it, must not pass.
    const char* value = std::getenv("VORNIK_TEST_CLOCK");
    if (value == nullptr) std::abort();
    const std::string_view pinned(value);
    if (pinned.size() != 11 || pinned[2] != ':' || pinned[5] != ':' || pinned[8] != '.') {
      std::abort();
    }
    const auto field = [&](std::size_t at) {
      if (pinned[at] < '0' || pinned[at] > '9' || pinned[at + 1] < '0' || pinned[at + 1] > '9') {
        std::abort();
      }
      return (pinned[at] - '0') * 10 + (pinned[at + 1] - '0');
    };
    platform::ClockReading r;
    r.hours = field(0);
    r.minutes = field(3);
    r.seconds = field(6);
    r.hundredths = field(9);
    return r;
  }
  std::optional<std::string> environment(std::string_view name) override {
    return real_.environment(name);
  }
  platform::SystemVersion version() override { return real_.version(); }
  // The pinned clock needs no zone.
  void load_time_zone() override {}
  void pause_before_key() override { real_.pause_before_key(); }
  std::chrono::microseconds sleep(std::chrono::microseconds duration) override {
    return real_.sleep(duration);
  }

 private:
  platform::System& real_;
};

}  // namespace vornik::cross
