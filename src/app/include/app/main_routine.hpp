#pragma once

#include "io/run_program.hpp"
#include "text/text.hpp"

namespace vornik {

// The banner's two text lines; their lengths are fixed at 53 and 41 characters.
inline constexpr char title_line[] = "VORNIK v1.1 - Period-of-use logger. (C) 1991 A. Marek";
inline constexpr char host_board_line[] = "Carried by Lantern BBS 555-0143 Ashbourne";
static_assert(sizeof title_line - 1 == 53);
static_assert(sizeof host_board_line - 1 == 41);

// One run: banner, switch, the time of day, then sign-in for "/i" or sign-out for "/o".
void main_routine(RoutineContext& context);

}  // namespace vornik
