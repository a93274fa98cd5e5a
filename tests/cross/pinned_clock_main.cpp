// The program with its clock pinned, for the cross-platform checks only; it is never installed
// or shipped. libfaketime pins the clock of the Linux program and of the Windows program under
// wine (both read the clock through the host's libc), but it reaches neither a statically
// linked program nor one run by the statically linked qemu, so the aarch64 build is checked
// through this program: the same main routine on the same native platform, except that the
// clock reads the time of day from VORNIK_TEST_CLOCK ("hh:mm:ss.cc"). The Linux build of it is
// checked against the real program under libfaketime, so that the two cannot drift apart.

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/main_routine.hpp"
#include "io/run_program.hpp"
#include "platform/native.hpp"

namespace {

using vornik::platform::ClockReading;

class PinnedClock final : public vornik::platform::System {
 public:
  explicit PinnedClock(vornik::platform::System& real) : real_(real) {}
  std::string raw_command_tail() override { return real_.raw_command_tail(); }
  ClockReading read_local_clock() override {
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
    ClockReading r;
    r.hours = field(0);
    r.minutes = field(3);
    r.seconds = field(6);
    r.hundredths = field(9);
    return r;
  }
  std::optional<std::string> environment(std::string_view name) override {
    return real_.environment(name);
  }
  vornik::platform::SystemVersion version() override { return real_.version(); }
  // The pinned clock needs no zone.
  void load_time_zone() override {}
  void pause_before_key() override { real_.pause_before_key(); }
  std::chrono::microseconds sleep(std::chrono::microseconds duration) override {
    return real_.sleep(duration);
  }

 private:
  vornik::platform::System& real_;
};

}  // namespace

int main(int argc, char** argv) {
  vornik::platform::Native native(argc, argv);
  vornik::platform::Platform real = native.platform();
  PinnedClock clock(real.system);
  vornik::platform::Platform platform{clock, real.files, real.display, real.streams};
  return vornik::run_program(platform, vornik::main_routine);
}
