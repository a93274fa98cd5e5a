// Preloaded into the program under test: stops the program (SIGTSTP, as the user's Ctrl-Z would)
// at the start of the pause before the key prompt's wait, the program's only sleep of 0.2 s,
// and holds the pause until a file appears once the program goes on, so that a test can act
// while the program is inside it. Every other sleep passes to the C library.
//
// Environment:
//   VORNIK_FAULT_PROGRAM  real path of the program; any other process is left alone
//   VORNIK_PAUSE_GO       the file whose existence ends the hold

#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): for RTLD_NEXT
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "this_program.h"

typedef int nanosleep_function(const struct timespec*, struct timespec*);

static int armed;
static const char* go;

__attribute__((constructor)) static void arm(void) {
  const char* program = getenv("VORNIK_FAULT_PROGRAM");
  go = getenv("VORNIK_PAUSE_GO");
  armed = program != NULL && go != NULL && is_program(program);
}

int nanosleep(const struct timespec* requested_time, struct timespec* remaining) {
  static nanosleep_function* next;
  if (!next) next = (nanosleep_function*)dlsym(RTLD_NEXT, "nanosleep");
  if (armed && requested_time->tv_sec == 0 && requested_time->tv_nsec == 200000000) {
    armed = 0;
    raise(SIGTSTP);
    const struct timespec step = {0, 20000000};
    while (access(go, F_OK) != 0) next(&step, NULL);
  }
  return next(requested_time, remaining);
}
