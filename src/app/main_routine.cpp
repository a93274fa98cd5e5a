/*
 * Carries one run from the command tail to the end: the banner is written first, then the switch
 * is reduced to two lower-case characters, the clock is read, and at most one of sign-in and
 * sign-out follows. Each step is preceded by its mark, so the context knows which step is under
 * way. Any other switch ends the run after the clock reading.
 */
#include "app/main_routine.hpp"

#include "marks.hpp"
#include "sign_in_record.hpp"
#include "sign_out_report.hpp"
#include "time_of_day.hpp"

namespace vornik {

void main_routine(RoutineContext& context) {
  context.at(mark::read_command_tail);
  Text switch_text = read_command_tail(context.raw_command_tail());

  context.at(mark::clear_screen);
  context.console.clear_screen();
  context.at(mark::banner_line_1);
  context.console.write_line(Text());
  context.at(mark::banner_line_2);
  context.console.write_line(Text::literal(title_line));
  context.at(mark::banner_line_3);
  context.console.write_line(Text());
  context.at(mark::banner_line_4);
  context.console.write_line(Text::literal(host_board_line));
  context.at(mark::banner_line_5);
  context.console.write_line(Text());

  context.at(mark::right_part);
  switch_text = right_part(switch_text, 2);
  context.at(mark::lower_case);
  switch_text = lower_case(switch_text);

  // The one reading of the clock; both branches use this moment.
  context.at(mark::read_time_text);
  const Text time_text = read_time_text(context);
  context.at(mark::minute_count_of);
  // Derived from the text, not from a second clock reading, so the two always describe the same
  // moment.
  const float minute_count = minute_count_of(time_text);

  context.at(mark::test_sign_in);
  if (text_equals(switch_text, Text::literal("/i"))) {
    write_sign_in_record(context, minute_count, time_text);
  }
  context.at(mark::test_sign_out);
  if (text_equals(switch_text, Text::literal("/o"))) {
    // Read before reporting, because the elapsed time needs the recorded minutes.
    const SignInRecord record = read_sign_in_record(context);
    report_sign_out(context, time_text, minute_count, record);
  }
  context.at(mark::end_program);
}

}  // namespace vornik
