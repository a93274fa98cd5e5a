#include "sign_out_report.hpp"

#include "marks.hpp"
#include "text/format_single.hpp"

namespace vornik {
void report_sign_out(RoutineContext& context, const Text& time_text, float minute_count,
                     const SignInRecord& record) {
  context.at(mark::store_elapsed_minutes);
  // Both operands are singles: their difference rounded to double and then to single is the
  // correctly rounded single difference, as double has more than twice a single's precision,
  // and it stays finite for any recorded value.
  const auto elapsed = static_cast<float>(static_cast<double>(minute_count) -
                                          static_cast<double>(record.minute_count));
  context.at(mark::format_elapsed_minutes);
  const Text elapsed_text = format_single(elapsed);
  context.at(mark::join_recorded_time);
  Text line = concatenate(Text::literal("In > "), record.time_text);
  context.at(mark::join_out_label);
  line = concatenate(line, Text::literal("  Out > "));
  context.at(mark::join_run_time);
  line = concatenate(line, time_text);
  context.at(mark::join_elapsed_label);
  line = concatenate(line, Text::literal("  Elapsed (min.) > "));
  context.at(mark::join_elapsed_text);
  line = concatenate(line, elapsed_text);
  context.at(mark::report_empty_line);
  context.console.write_line(Text());
  context.at(mark::report_line);
  context.console.write_line(line);
  context.at(mark::open_log);
  context.files.open_file(time_log_name, data_file_channel, FileMode::Append);
  context.at(mark::write_log_line);
  context.files.write_line(data_file_channel, line);
  context.at(mark::close_log);
  context.files.close_file(data_file_channel);
}

}  // namespace vornik
