#include "text/text.hpp"

#include "error/run_time_error.hpp"

namespace vornik {

// Storage running out while a value is formed surfaces as std::bad_alloc, which the run reports
// as "Out of string space" where it catches its errors.
Text::Text(std::string_view bytes) {
  if (bytes.size() > max_length) raise_run_time_error(error_code::illegal_function_call);
  bytes_.assign(bytes);
}

Text read_command_tail(std::string_view raw_tail) {
  std::size_t start = 0;
  while (start < raw_tail.size() && raw_tail[start] == ' ') ++start;
  std::size_t end = start;
  while (end < raw_tail.size() && raw_tail[end] != '\r' && raw_tail[end] != '\0') ++end;
  // Only the last characters decide the switch, so an overlong tail keeps its end. The cut
  // comes after the end at a CR or NUL is found, so that what follows one never counts.
  if (end - start > Text::max_length) start = end - Text::max_length;
  std::string upper(raw_tail.substr(start, end - start));
  for (char& c : upper) c = capital_letter(c);
  return Text(upper);
}

Text concatenate(const Text& left, const Text& right) {
  if (left.length() + right.length() > Text::max_length) {
    raise_run_time_error(error_code::illegal_function_call);
  }
  std::string joined;
  joined.reserve(left.length() + right.length());
  joined.append(left.bytes()).append(right.bytes());
  return Text(joined);
}

bool text_equals(const Text& a, const Text& b) noexcept {
  return a.bytes() == b.bytes();
}

Text left_part(const Text& text, int count) {
  if (count < 0) raise_run_time_error(error_code::illegal_function_call);
  return Text(text.bytes().substr(0, static_cast<std::size_t>(count)));
}

Text right_part(const Text& text, int count) {
  if (count < 0) raise_run_time_error(error_code::illegal_function_call);
  const auto n = static_cast<std::size_t>(count);
  if (n >= text.length()) return text;
  return Text(text.bytes().substr(text.length() - n));
}

Text middle_part(const Text& text, int start, int count) {
  if (count < 0 || start < 1) raise_run_time_error(error_code::illegal_function_call);
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= text.length()) return Text();
  return Text(text.bytes().substr(from, static_cast<std::size_t>(count)));
}

Text lower_case(const Text& text) {
  std::string lower(text.bytes());
  for (char& c : lower) c = small_letter(c);
  return Text(lower);
}

}  // namespace vornik
