#pragma once

#include "io/run_program.hpp"
#include "text/text.hpp"

namespace vornik {

struct SignInRecord {
  float minute_count = 0.0f;  // the value of the first field's text, not the sign-in's own
  Text time_text;             // the second field, unchanged
};

// Both data files are opened, one at a time, on this channel.
inline constexpr int data_file_channel = 1;

inline const Text sign_in_record_name = Text::literal("vornikin.dat");

// Replaces the record with two lines: the minute count as text, and the time text.
void write_sign_in_record(RoutineContext& context, float minute_count, const Text& time_text);

// Reads the record's first two fields; the file is left as it is.
SignInRecord read_sign_in_record(RoutineContext& context);

}  // namespace vornik
