// Any bytes as the text to read: the reading yields a finite double or raises one of its two
// errors, and a blank put into a decimal text changes nothing; the store raises only
// "Overflow"; the text of a stored value reads back without error.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "error/run_time_error.hpp"
#include "number_scanner.hpp"
#include "text/format_single.hpp"
#include "text/parse_number.hpp"
#include "text/text.hpp"

namespace {

using namespace vornik;

// What reading a text gives: the bits of its double, or the code it raises.
struct Reading {
  std::uint64_t bits = 0;
  int error = 0;  // 0: none
  friend bool operator==(const Reading&, const Reading&) = default;
};

Reading read(std::string_view bytes) {
  try {
    return {std::bit_cast<std::uint64_t>(parse_number(Text(bytes))), 0};
  } catch (const RunTimeError& e) {
    if (e.code() != error_code::overflow && e.code() != error_code::type_mismatch) std::abort();
    return {0, e.code()};
  }
}

// A decimal number ignores the four blanks wherever they stand: with one put in anywhere, the
// text reads the same. The text stays shorter than the window, so the blank pushes nothing out
// of it.
void check_blank_changes_nothing(std::string_view bytes, const Reading& reading) {
  if (bytes.size() + 1 >= number_window) return;
  const std::size_t first = bytes.find_first_not_of(" \t\n");
  if (first != std::string_view::npos && bytes[first] == '&') return;  // a radix literal
  const std::size_t at =
      bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % (bytes.size() + 1);
  std::string with_blank(bytes);
  with_blank.insert(at, 1, " \t\r\n"[bytes.size() % 4]);
  if (!(read(with_blank) == reading)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > Text::max_length) return -1;  // not a text value
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Reading reading = read(bytes);
  check_blank_changes_nothing(bytes, reading);
  if (reading.error != 0) return 0;
  const double value = std::bit_cast<double>(reading.bits);
  if (!std::isfinite(value)) std::abort();
  float stored = 0;
  try {
    stored = store_single(value);
  } catch (const RunTimeError& e) {
    if (e.code() != error_code::overflow) std::abort();
    return 0;
  }
  const Text written = format_single(stored);
  if (written.length() < 2 || written.length() > 13) std::abort();
  // The written text is a plain decimal number: it reads back and stores without error.
  const float again = store_single(parse_number(written));
  if (stored != 0.0f && std::signbit(again) != std::signbit(stored)) std::abort();
  return 0;
}
