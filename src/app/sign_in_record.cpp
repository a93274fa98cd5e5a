#include "app/sign_in_record.hpp"

#include "app/marks.hpp"
#include "text/format_single.hpp"
#include "text/parse_number.hpp"

namespace vornik {
void write_sign_in_record(Runtime& runtime, float minute_count, const Text& time_text) {
  runtime.at(mark::open_record_for_writing);
  runtime.files.open_file(sign_in_record_name, data_file_channel, FileMode::Write);
  runtime.at(mark::format_minute_count);
  const Text minute_text = format_single(minute_count);
  runtime.at(mark::write_minute_count);
  runtime.files.write_line(data_file_channel, minute_text);
  runtime.at(mark::write_time_text);
  runtime.files.write_line(data_file_channel, time_text);
  runtime.at(mark::close_written_record);
  runtime.files.close_file(data_file_channel);
}

SignInRecord read_sign_in_record(Runtime& runtime) {
  runtime.at(mark::open_record_for_reading);
  runtime.files.open_file(sign_in_record_name, data_file_channel, FileMode::Read);
  runtime.at(mark::read_first_field);
  const Text first = runtime.files.read_field(data_file_channel);
  runtime.at(mark::read_second_field);
  Text second = runtime.files.read_field(data_file_channel);
  runtime.at(mark::close_read_record);
  runtime.files.close_file(data_file_channel);
  runtime.at(mark::parse_recorded_minutes);
  const double value = parse_number(first);
  runtime.at(mark::store_recorded_minutes);
  return {store_single(value), std::move(second)};
}

}  // namespace vornik
