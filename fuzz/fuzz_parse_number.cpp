// Any bytes as the text to read: the reading yields a finite double or raises one of its two
// errors; the store raises only "Overflow"; the text of a stored value reads back without error.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "error/run_time_error.hpp"
#include "text/format_single.hpp"
#include "text/parse_number.hpp"
#include "text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornik;
  if (size > Text::max_length) return -1;  // not a text value
  const Text text(std::string_view(reinterpret_cast<const char*>(data), size));
  double value = 0;
  try {
    value = parse_number(text);
  } catch (const RunTimeError& e) {
    if (e.code() != error_code::overflow && e.code() != error_code::type_mismatch) std::abort();
    return 0;
  }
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
