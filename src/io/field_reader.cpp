#include "field_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/run_time_error.hpp"

namespace vornik {

bool ByteSource::refill() {
  const std::span<const char> chunk = fetch();
  next_ = chunk.data();
  end_ = chunk.data() + chunk.size();
  ended_ = chunk.empty();
  return !ended_;
}

namespace {

// Inside an unquoted value, the bytes that are not simply appended: the field's ends, the
// line feed and NUL that are dropped, and the space that may be trailing.
bool ends_plain_run(unsigned char byte) {
  return byte == ',' || byte == '\r' || byte == '\n' || byte == 0 || byte == ' ';
}

}  // namespace

Text read_field(ByteSource& source) {
  int byte = source.take();
  while (byte == ' ') byte = source.take();
  if (byte < 0) raise_run_time_error(error_code::input_past_end_of_file);

  std::string value;
  const auto collect = [&](int b) {
    if (value.size() == Text::max_length) {
      raise_run_time_error(error_code::illegal_function_call);
    }
    value.push_back(static_cast<char>(b));
  };

  if (byte == '"') {
    for (byte = source.take(); byte >= 0 && byte != '"'; byte = source.take()) {
      if (byte != 0) collect(byte);
    }
    if (byte == '"') {
      while (source.peek() == ' ') source.take();
      const int after = source.peek();
      if (after == ',') {
        source.take();
      } else if (after == '\r') {
        source.take();
        if (source.peek() == '\n') source.take();
      }
    }
    return Text(value);
  }

  // Unquoted. The value is what is collected less its leading spaces and tabs, and then either
  // the text between a quote that begins it and the next quote, or the rest without its
  // trailing spaces. Those are only counted until a further byte shows they are not trailing.
  enum class Part : std::uint8_t { leading, body, quoted, after_quote };
  Part part = Part::leading;
  std::size_t spaces = 0;
  for (; byte >= 0; byte = source.take()) {
    if (byte == ',') break;
    if (byte == '\r') {
      if (source.peek() == '\n') source.take();
      break;
    }
    if (byte == '\n') {
      // An LF never ends a field: it, the LFs after it and one CR after those are dropped.
      while (source.peek() == '\n') source.take();
      if (source.peek() == '\r') source.take();
      continue;
    }
    if (byte == 0) continue;
    switch (part) {
      case Part::leading:
        if (byte == ' ' || byte == '\t') break;
        if (byte == '"') {
          part = Part::quoted;
          break;
        }
        part = Part::body;
        [[fallthrough]];
      case Part::body:
        if (byte == ' ') {
          ++spaces;
          break;
        }
        if (value.size() + spaces >= Text::max_length) {
          raise_run_time_error(error_code::illegal_function_call);
        }
        value.append(spaces, ' ');
        spaces = 0;
        value.push_back(static_cast<char>(byte));
        // The bytes after it that the loop would append one by one, at once.
        if (const std::string_view run = source.take_run(ends_plain_run); !run.empty()) {
          if (value.size() + run.size() > Text::max_length) {
            raise_run_time_error(error_code::illegal_function_call);
          }
          value.append(run);
        }
        break;
      case Part::quoted:
        if (byte == '"') {
          part = Part::after_quote;
        } else {
          collect(byte);
        }
        break;
      case Part::after_quote:
        break;
    }
  }
  return Text(value);
}

}  // namespace vornik
