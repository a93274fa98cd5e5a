#pragma once

#include "text/text.hpp"

namespace vornik {

// The number at the start of any text, as a double. Raises "Overflow" past the double range and
// "Type mismatch" for a "%" or "&" suffix that the number does not fit.
double parse_number(const Text& text);

// What every caller does with parse_number's result at once: round to single precision, ties to
// even; raises "Overflow" when the value would round beyond the largest finite single.
float store_single(double value);

}  // namespace vornik
