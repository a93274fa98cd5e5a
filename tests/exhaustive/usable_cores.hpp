#pragma once

// How many threads a sweep runs by default: the cores that this process may run on, which under
// taskset or a container's CPU set are fewer than the machine has. More threads than that only
// take turns on the same cores.

#include <sched.h>

#include <thread>

namespace vornik::exhaustive {

inline unsigned usable_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

}  // namespace vornik::exhaustive
