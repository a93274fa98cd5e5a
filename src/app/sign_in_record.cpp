/*
 * Stores a sign-in as two lines, minute count then time text, and reads them back in that same
 * order. Each step is marked before it runs, so a run-time error is reported at the step that
 * raised it.
 */
#include "sign_in_record.hpp"

#include "marks.hpp"
#include "text/format_single.hpp"
#include "text/parse_number.hpp"

namespace vornik {
void write_sign_in_record(RoutineContext& context, float minute_count, const Text& time_text) {
  context.at(mark::open_record_for_writing);
  context.files.open_file(sign_in_record_name, data_file_channel, FileMode::Write);
  context.at(mark::format_minute_count);
  const Text minute_text = format_single(minute_count);
  context.at(mark::write_minute_count);
  context.files.write_line(data_file_channel, minute_text);
  context.at(mark::write_time_text);
  context.files.write_line(data_file_channel, time_text);
  // A record under 512 bytes is still pending here: the close writes it and cuts off the old
  // content, so a full disk can first show at this step.
  context.at(mark::close_written_record);
  context.files.close_file(data_file_channel);
}

SignInRecord read_sign_in_record(RoutineContext& context) {
  context.at(mark::open_record_for_reading);
  context.files.open_file(sign_in_record_name, data_file_channel, FileMode::Read);
  context.at(mark::read_first_field);
  const Text first = context.files.read_field(data_file_channel);
  context.at(mark::read_second_field);
  Text second = context.files.read_field(data_file_channel);
  context.at(mark::close_read_record);
  context.files.close_file(data_file_channel);
  // Parsed only after the close, so a failure here leaves no channel open.
  context.at(mark::parse_recorded_minutes);
  const double value = parse_number(first);
  context.at(mark::store_recorded_minutes);
  return {store_single(value), std::move(second)};
}

}  // namespace vornik
