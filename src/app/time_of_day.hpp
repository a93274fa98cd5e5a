#pragma once

#include "io/run_program.hpp"
#include "text/text.hpp"

namespace vornik {

// hh:mm:ss of a clock reading rounded to the nearest second, halves up; 23:59:59.50 and later
// give 24:00:00.
Text time_text_of(const ClockReading& reading);

// Reads the clock once and gives the time text of that moment.
Text read_time_text(const RoutineContext& context);

// The single-precision value nearest to hours * 60 + minutes + seconds / 60 of a time text.
float minute_count_of(const Text& time_text);

}  // namespace vornik
