#pragma once

#include "text/text.hpp"

namespace vornik {

// The text form of a single-precision value: a sign character (blank or "-") and at most seven
// significant digits, in exponent notation only at the edges of the range.
Text format_single(float value);

}  // namespace vornik
