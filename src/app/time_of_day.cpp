#include "time_of_day.hpp"

#include "text/parse_number.hpp"

namespace vornik {

Text time_text_of(const ClockReading& reading) {
  int hours = reading.hours;
  int minutes = reading.minutes;
  int seconds = reading.seconds;
  if (reading.hundredths >= 50) ++seconds;
  if (seconds == 60) {
    seconds = 0;
    if (++minutes == 60) {
      minutes = 0;
      ++hours;  // not brought back to 0: the last half second of the day reads 24:00:00
    }
  }
  const auto digit = [](int value) { return static_cast<char>('0' + value % 10); };
  const char text[8] = {digit(hours / 10),   digit(hours),   ':',
                        digit(minutes / 10), digit(minutes), ':',
                        digit(seconds / 10), digit(seconds)};
  return Text(std::string_view(text, sizeof text));
}

Text read_time_text(const RoutineContext& context) {
  return time_text_of(context.read_local_clock());
}

float minute_count_of(const Text& time_text) {
  const float hours = store_single(parse_number(left_part(time_text, 2)));
  const float minutes = store_single(parse_number(middle_part(time_text, 4, 2)));
  const float seconds = store_single(parse_number(right_part(time_text, 2)));
  // Whole numbers below 2^11 make the product and the first sum exact. The quotient and the
  // last sum are rounded in double and the result again to single; for every time text that
  // gives the nearest single to the exact value (the unit tests try them all).
  const double sum = static_cast<double>(hours) * 60.0 + static_cast<double>(minutes) +
                     static_cast<double>(seconds) / 60.0;
  return static_cast<float>(sum);
}

}  // namespace vornik
