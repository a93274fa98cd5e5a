#include "app/main_routine.hpp"

#include "app/marks.hpp"
#include "app/sign_in_record.hpp"
#include "app/sign_out_report.hpp"
#include "app/time_of_day.hpp"

namespace vornik {

void main_routine(Runtime& runtime) {
  runtime.at(mark::read_command_tail);
  Text switch_text = read_command_tail(runtime.raw_command_tail());

  runtime.at(mark::clear_screen);
  runtime.console.clear_screen();
  runtime.at(mark::banner_line_1);
  runtime.console.console_write_line(Text());
  runtime.at(mark::banner_line_2);
  runtime.console.console_write_line(Text::literal(title_line));
  runtime.at(mark::banner_line_3);
  runtime.console.console_write_line(Text());
  runtime.at(mark::banner_line_4);
  runtime.console.console_write_line(Text::literal(host_board_line));
  runtime.at(mark::banner_line_5);
  runtime.console.console_write_line(Text());

  runtime.at(mark::right_part);
  switch_text = right_part(switch_text, 2);
  runtime.at(mark::lower_case);
  switch_text = lower_case(switch_text);

  // The one reading of the clock; both branches use this moment.
  runtime.at(mark::read_time_text);
  const Text time_text = read_time_text(runtime);
  runtime.at(mark::minute_count_of);
  const float minute_count = minute_count_of(time_text);

  runtime.at(mark::test_sign_in);
  if (text_equals(switch_text, Text::literal("/i"))) {
    write_sign_in_record(runtime, minute_count, time_text);
  }
  runtime.at(mark::test_sign_out);
  if (text_equals(switch_text, Text::literal("/o"))) {
    const SignInRecord record = read_sign_in_record(runtime);
    report_sign_out(runtime, time_text, minute_count, record);
  }
  runtime.at(mark::end_program);
}

}  // namespace vornik
