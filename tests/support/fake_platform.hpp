#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/fake_display.hpp"
#include "support/fake_files.hpp"
#include "support/fake_streams.hpp"
#include "support/fake_system.hpp"

namespace vornik::testing {

// The four doubles of one run, wired as the real platforms are: plain output shows on the
// display while standard output is the console, and the system, the display and the streams
// note their calls in one journal, in order.
struct FakePlatform {
  FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  std::vector<std::string> journal;
  FakeSystem system;
  FakeFiles files;
  FakeDisplay display{80, 25};
  FakeStreams streams;
  platform::Platform platform{system, files, display, streams};
};

}  // namespace vornik::testing
