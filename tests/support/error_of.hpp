#pragma once

#include "error/run_time_error.hpp"

namespace vornik::testing {

// The code of the RunTimeError that a step raises, or 0 when it raises none.
template <typename Step>
int error_of(Step&& step) {
  try {
    step();
  } catch (const RunTimeError& error) {
    return error.code();
  }
  return 0;
}

}  // namespace vornik::testing
