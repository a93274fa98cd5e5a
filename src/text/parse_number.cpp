// Placeholder: not yet the full grammar.
#include "text/parse_number.hpp"

#include <cstdlib>
#include <string>

#include "text/run_time_error.hpp"

namespace vornik {

double parse_number(const Text& text) {
  const std::string copy(text.bytes());
  return std::strtod(copy.c_str(), nullptr);
}

float store_single(double value) {
  return static_cast<float>(value);
}

}  // namespace vornik
