/*
 * Rounds in integer arithmetic, then reinterprets the bits as binary64.
 */
#include "extended.hpp"

#include <bit>

namespace vornik {

double round_to_double(Extended x) noexcept {
  // The sign bit stays clear.
  return std::bit_cast<double>(detail::round_to_binary<53, -1022, 1023>(x));
}

}  // namespace vornik
