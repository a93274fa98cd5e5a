#pragma once

#include <cstdint>

namespace vornik::mark {

// One mark for each of the main routine's calls of a step, and one for each store to single
// precision that can overflow. They only need to tell the calls apart; they grow in the order of
// the routine so that a report reads like a place in it.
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

}  // namespace vornik::mark
