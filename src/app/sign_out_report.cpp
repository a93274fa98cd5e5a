#include "app/sign_out_report.hpp"

#include "app/marks.hpp"
#include "text/format_single.hpp"

namespace vornik {
void report_sign_out(Runtime& runtime, const Text& time_text, float minute_count,
                     const SignInRecord& record) {
  runtime.at(mark::store_elapsed_minutes);
  // Both operands are singles: their difference in double, rounded once, is the correctly
  // rounded single difference, and it stays finite for any recorded value.
  const auto elapsed = static_cast<float>(static_cast<double>(minute_count) -
                                          static_cast<double>(record.minute_count));
  runtime.at(mark::format_elapsed_minutes);
  const Text elapsed_text = format_single(elapsed);
  runtime.at(mark::join_recorded_time);
  Text line = concatenate(Text::literal("In > "), record.time_text);
  runtime.at(mark::join_out_label);
  line = concatenate(line, Text::literal("  Out > "));
  runtime.at(mark::join_run_time);
  line = concatenate(line, time_text);
  runtime.at(mark::join_elapsed_label);
  line = concatenate(line, Text::literal("  Elapsed (min.) > "));
  runtime.at(mark::join_elapsed_text);
  line = concatenate(line, elapsed_text);
  runtime.at(mark::report_empty_line);
  runtime.console.console_write_line(Text());
  runtime.at(mark::report_line);
  runtime.console.console_write_line(line);
  runtime.at(mark::open_log);
  runtime.files.open_file(time_log_name, data_file_channel, FileMode::Append);
  runtime.at(mark::write_log_line);
  runtime.files.write_line(data_file_channel, line);
  runtime.at(mark::close_log);
  runtime.files.close_file(data_file_channel);
}

}  // namespace vornik
