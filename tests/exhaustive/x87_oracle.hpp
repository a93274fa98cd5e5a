#pragma once

// The number conversions done the plain way on the x87's own extended format: the reference
// that the software extended precision of the program is compared with. x86-64 only.

#include <cstdint>
#include <string>
#include <string_view>

namespace vornik::oracle {

// The text form of a binary32 value, step by step: sixteen digits by sixteen multiplications
// by ten, rounding on digit strings, the layout. Raises std::logic_error if an invariant the
// steps rely on fails (a first digit 0, a fraction that reaches 1).
std::string format_single(float value);

// Reading a text: the value as a double, or the error code (6 or 13) raised instead.
struct Reading {
  int error = 0;
  double value = 0.0;
};
Reading parse_number(std::string_view text);

}  // namespace vornik::oracle
