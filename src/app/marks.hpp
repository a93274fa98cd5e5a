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
//
// The one list of them: it gives both the enumerators and the check that they are distinct and
// increasing, so a mark cannot be left out of the check.
#define VORNIK_MARKS(MARK)              \
  MARK(read_command_tail, 0x0010)       \
  MARK(clear_screen, 0x0018)            \
  MARK(banner_line_1, 0x001F)           \
  MARK(banner_line_2, 0x0028)           \
  MARK(banner_line_3, 0x0031)           \
  MARK(banner_line_4, 0x003A)           \
  MARK(banner_line_5, 0x0043)           \
  MARK(right_part, 0x004C)              \
  MARK(lower_case, 0x0055)              \
  MARK(read_time_text, 0x005E)          \
  MARK(minute_count_of, 0x0064)         \
  MARK(test_sign_in, 0x006D)            \
  /* Sign-in record, written. */        \
  MARK(open_record_for_writing, 0x0079) \
  MARK(format_minute_count, 0x0085)     \
  MARK(write_minute_count, 0x008B)      \
  MARK(write_time_text, 0x0097)         \
  MARK(close_written_record, 0x00A0)    \
  MARK(test_sign_out, 0x00A6)           \
  /* Sign-in record, read. */           \
  MARK(open_record_for_reading, 0x00B2) \
  MARK(read_first_field, 0x00BE)        \
  MARK(read_second_field, 0x00C7)       \
  MARK(close_read_record, 0x00D0)       \
  MARK(parse_recorded_minutes, 0x00D6)  \
  MARK(store_recorded_minutes, 0x00DF)  \
  /* Sign-out report and time log. */   \
  MARK(store_elapsed_minutes, 0x00E8)   \
  MARK(format_elapsed_minutes, 0x00F1)  \
  MARK(join_recorded_time, 0x00FA)      \
  MARK(join_out_label, 0x0103)          \
  MARK(join_run_time, 0x010C)           \
  MARK(join_elapsed_label, 0x0115)      \
  MARK(join_elapsed_text, 0x011E)       \
  MARK(report_empty_line, 0x0127)       \
  MARK(report_line, 0x0130)             \
  MARK(open_log, 0x013C)                \
  MARK(write_log_line, 0x0148)          \
  MARK(close_log, 0x0151)               \
  MARK(end_program, 0x0157)

#define VORNIK_MARK_ENUMERATOR(name, value) name = (value),
enum : std::uint16_t { VORNIK_MARKS(VORNIK_MARK_ENUMERATOR) };
#undef VORNIK_MARK_ENUMERATOR

#define VORNIK_MARK_VALUE(name, value) name,
inline constexpr std::array all_marks{VORNIK_MARKS(VORNIK_MARK_VALUE)};
#undef VORNIK_MARK_VALUE
static_assert(std::ranges::adjacent_find(all_marks, std::ranges::greater_equal{}) ==
              all_marks.end());

}  // namespace vornik::mark
