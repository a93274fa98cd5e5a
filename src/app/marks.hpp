#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

namespace vornik::mark {

// One mark for each of the main routine's steps: each call, and each of the two stores to single
// precision (the recorded minutes' can overflow; the elapsed minutes', a difference of two
// singles, cannot, and keeps its mark as a step of its own). They only need to tell the steps
// apart; they grow in the order of the routine so that a report reads like a place in it.
enum : std::uint16_t {
  read_command_tail = 0x0010,
  clear_screen = 0x0018,
  banner_line_1 = 0x001F,
  banner_line_2 = 0x0028,
  banner_line_3 = 0x0031,
  banner_line_4 = 0x003A,
  banner_line_5 = 0x0043,
  right_part = 0x004C,
  lower_case = 0x0055,
  read_time_text = 0x005E,
  minute_count_of = 0x0064,
  test_sign_in = 0x006D,

  // Sign-in record, written.
  open_record_for_writing = 0x0079,
  format_minute_count = 0x0085,
  write_minute_count = 0x008B,
  write_time_text = 0x0097,
  close_written_record = 0x00A0,

  test_sign_out = 0x00A6,

  // Sign-in record, read.
  open_record_for_reading = 0x00B2,
  read_first_field = 0x00BE,
  read_second_field = 0x00C7,
  close_read_record = 0x00D0,
  parse_recorded_minutes = 0x00D6,
  store_recorded_minutes = 0x00DF,

  // Sign-out report and time log.
  store_elapsed_minutes = 0x00E8,
  format_elapsed_minutes = 0x00F1,
  join_recorded_time = 0x00FA,
  join_out_label = 0x0103,
  join_run_time = 0x010C,
  join_elapsed_label = 0x0115,
  join_elapsed_text = 0x011E,
  report_empty_line = 0x0127,
  report_line = 0x0130,
  open_log = 0x013C,
  write_log_line = 0x0148,
  close_log = 0x0151,

  end_program = 0x0157,
};

// Every mark, in the routine's order: a new mark joins this list, which holds them distinct and
// increasing.
inline constexpr std::array all_marks{
    read_command_tail,
    clear_screen,
    banner_line_1,
    banner_line_2,
    banner_line_3,
    banner_line_4,
    banner_line_5,
    right_part,
    lower_case,
    read_time_text,
    minute_count_of,
    test_sign_in,

    // Sign-in record, written.
    open_record_for_writing,
    format_minute_count,
    write_minute_count,
    write_time_text,
    close_written_record,

    test_sign_out,

    // Sign-in record, read.
    open_record_for_reading,
    read_first_field,
    read_second_field,
    close_read_record,
    parse_recorded_minutes,
    store_recorded_minutes,

    // Sign-out report and time log.
    store_elapsed_minutes,
    format_elapsed_minutes,
    join_recorded_time,
    join_out_label,
    join_run_time,
    join_elapsed_label,
    join_elapsed_text,
    report_empty_line,
    report_line,
    open_log,
    write_log_line,
    close_log,

    end_program,
};
static_assert(std::ranges::adjacent_find(all_marks, std::ranges::greater_equal{}) ==
              all_marks.end());

}  // namespace vornik::mark
