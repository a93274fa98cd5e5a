#include "posix_system.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "terminal_state.hpp"

namespace vornik::platform::posix {
namespace {

void sleep_exactly(timespec pause) {
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

PosixSystem::PosixSystem(int argc, char** argv) : argc_(argc), argv_(argv) {}

// The arguments joined by single blanks after one leading blank, as a DOS tail would read, each
// whole: a CR or NUL inside one, and a tail longer than a text, are the tail's reader's to cut.
std::string PosixSystem::raw_command_tail() {
  std::string tail;
  for (int i = 1; i < argc_; ++i) {
    tail += ' ';
    tail += argv_[i];
  }
  return tail;
}

ClockReading PosixSystem::read_local_clock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The zone's rules were loaded at start (load_time_zone); localtime_r uses them as they are.
  tm local{};
  ClockReading reading;
  if (localtime_r(&now.tv_sec, &local) == nullptr) return reading;
  reading.hours = local.tm_hour;
  reading.minutes = local.tm_min;
  // A leap second reads as the last second of its minute.
  reading.seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  reading.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return reading;
}

std::optional<std::string> PosixSystem::environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The start-up test asks for at least 2.10, which every POSIX system passes.
SystemVersion PosixSystem::version() {
  return {7, 0};
}

// The C library knows the zone rules (TZ, or the system's zone), and reads them from a file that
// TZ may name: a FIFO there waits for a writer. localtime_r need not load them itself.
void PosixSystem::load_time_zone() {
  tzset();
}

void PosixSystem::pause_before_key() {
  sleep_exactly(timespec{0, 200'000'000});
}

std::chrono::microseconds PosixSystem::sleep(std::chrono::microseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  timespec before{};
  const bool measured = clock_gettime(CLOCK_MONOTONIC, &before) == 0;
  sleep_exactly(timespec{static_cast<time_t>(seconds.count()),
                         static_cast<long>((duration - seconds).count() * 1000)});
  // A shell brings a job that is running to the foreground with no signal (bash's fg): a run
  // that waits here takes its terminal settings once it finds itself there.
  terminal_state::take_settings_if_in_front();
  timespec after{};
  if (!measured || clock_gettime(CLOCK_MONOTONIC, &after) != 0) return duration;
  // A monotonic clock never goes back; one that stands still (libfaketime's) shows 0.
  const auto passed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::seconds(after.tv_sec - before.tv_sec) +
      std::chrono::nanoseconds(after.tv_nsec - before.tv_nsec));
  return std::max(duration, passed);
}

}  // namespace vornik::platform::posix
