// Preloaded into the program under test: every nanosleep lasts twice the pause asked for, as on
// a machine whose timer wakes late or whose load delays every wake-up. A bound on a wait that is
// counted in the pauses asked for is then reached only after twice its time.
//
// Environment:
//   VORNIK_FAULT_PROGRAM  real path of the program; any other process is left alone

#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): for RTLD_NEXT
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include "this_program.h"

typedef int nanosleep_function(const struct timespec*, struct timespec*);

static int armed;

__attribute__((constructor)) static void arm(void) {
  const char* program = getenv("VORNIK_FAULT_PROGRAM");
  armed = program && is_program(program);
}

int nanosleep(const struct timespec* requested_time, struct timespec* remaining) {
  static nanosleep_function* next;
  if (!next) next = (nanosleep_function*)dlsym(RTLD_NEXT, "nanosleep");
  if (!armed || requested_time == NULL || requested_time->tv_nsec < 0 ||
      requested_time->tv_nsec >= 1000000000L) {
    return next(requested_time, remaining);
  }
  const long long twice = 2 * (requested_time->tv_nsec + 1000000000LL * requested_time->tv_sec);
  struct timespec longer = {(time_t)(twice / 1000000000LL), (long)(twice % 1000000000LL)};
  // The whole of it, whatever signals come: the program's own sleeps take a signal so too.
  while (next(&longer, &longer) != 0 && errno == EINTR) {
  }
  if (remaining != NULL) remaining->tv_sec = remaining->tv_nsec = 0;
  return 0;
}
