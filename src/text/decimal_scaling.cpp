#include "text/decimal_scaling.hpp"

#include <bit>

#include "error/run_time_error.hpp"

namespace vornik {

namespace detail {
constinit const DecimalPowers decimal_powers = make_decimal_powers();
}  // namespace detail

namespace {

// 2^1024 × (1 − 2^-54), the least extended value that rounds to infinity in double precision:
// half a unit in the last place above the largest finite double.
constexpr Extended double_overflow = {0xFFFFFFFFFFFFFC00u, 1023};

}  // namespace

double scale_decimal_by_steps(std::uint64_t significand, int scaling) {
  const Extended y = scale_by_power_of_ten(widen_whole(significand), scaling);
  if (!less_than(y, double_overflow)) raise_run_time_error(error_code::overflow);
  return round_to_double(y);
}

}  // namespace vornik
