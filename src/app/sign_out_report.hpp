#pragma once

#include "io/run_program.hpp"
#include "sign_in_record.hpp"
#include "text/text.hpp"

namespace vornik {

inline const Text time_log_name = Text::literal("vornik.log");

// Shows "In > <recorded time>  Out > <time>  Elapsed (min.) > <elapsed>" with the minutes elapsed
// since the recorded sign-in, and appends the line to the time log.
void report_sign_out(RoutineContext& context, const Text& time_text, float minute_count,
                     const SignInRecord& record);

}  // namespace vornik
