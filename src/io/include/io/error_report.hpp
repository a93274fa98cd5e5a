#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornik {

// Where in the main routine a failure arose: a base fixed for the run and a mark for each of the
// main routine's calls of a step.
struct ErrorLocation {
  std::uint16_t base = 0;
  std::uint16_t mark = 0;
};

// The same base for every run, so reports are reproducible.
inline constexpr std::uint16_t location_base = 0x0C6F;

inline constexpr std::string_view module_name = "VORNIK11";

// The message of a code, or "Unprintable error" for a code without one.
std::string_view error_text(int code) noexcept;

// The report's one line, without line ends: "<text> in module VORNIK11 at address BBBB:MMMM".
std::string report_line(int code, ErrorLocation location);

}  // namespace vornik
