#include "windows_system.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace vornik::platform::windows {
namespace {
// A variable's value is at most this long on Windows; a longer answer is not believed.
constexpr DWORD environment_limit = 32767;
}  // namespace

std::string tail_of_command_line(std::string_view line) {
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    // A quoted name runs to the next quote; a name without its closing quote is the whole line.
    const std::size_t close = line.find('"', 1);
    i = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  line.remove_prefix(i);
  return std::string(line);
}

WindowsSystem::WindowsSystem() {
  const char* line = GetCommandLineA();
  tail_ = tail_of_command_line(line == nullptr ? std::string_view() : std::string_view(line));
}

std::string WindowsSystem::raw_command_tail() {
  return tail_;
}

ClockReading WindowsSystem::read_local_clock() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  ClockReading reading;
  reading.hours = now.wHour;
  reading.minutes = now.wMinute;
  reading.seconds = now.wSecond > 59 ? 59 : now.wSecond;
  reading.hundredths = now.wMilliseconds / 10;
  return reading;
}

std::optional<std::string> WindowsSystem::environment(std::string_view name) {
  const std::string key(name);
  std::string value(256, '\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableA(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    // Too small: n is the size needed, terminator included.
    if (n > environment_limit + 1) return std::nullopt;
    value.assign(n, '\0');
  }
}

// The start-up test asks for at least 2.10; every Windows passes it. The value is what the
// DOS of Windows NT answers.
SystemVersion WindowsSystem::version() {
  return {5, 50};
}

// GetLocalTime takes the system's own zone, which nothing has to load first.
void WindowsSystem::load_time_zone() {}

void WindowsSystem::pause_before_key() {
  Sleep(200);
}

// Sleep counts whole milliseconds, a shorter pause takes one, and each lasts at least a timer
// tick (15.6 ms by default): what passed is measured.
std::chrono::microseconds WindowsSystem::sleep(std::chrono::microseconds duration) {
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
  LARGE_INTEGER frequency{};
  LARGE_INTEGER before{};
  const bool measured = QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 &&
                        QueryPerformanceCounter(&before);
  Sleep(static_cast<DWORD>(milliseconds));
  LARGE_INTEGER after{};
  if (!measured || !QueryPerformanceCounter(&after) || after.QuadPart < before.QuadPart) {
    return duration;
  }
  // Whole seconds and the rest apart, so that the product stays far inside 64 bits.
  const auto ticks = static_cast<std::uint64_t>(after.QuadPart - before.QuadPart);
  const auto per_second = static_cast<std::uint64_t>(frequency.QuadPart);
  const auto passed = std::chrono::seconds(ticks / per_second) +
                      std::chrono::microseconds((ticks % per_second) * 1'000'000 / per_second);
  return std::max(duration, std::chrono::duration_cast<std::chrono::microseconds>(passed));
}

}  // namespace vornik::platform::windows
