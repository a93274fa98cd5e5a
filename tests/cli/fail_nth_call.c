// Preloaded next to libfiu's POSIX wrappers: fails exactly one call of one failure point in the
// program under test, and counts that point's calls. fiu-run can fail only every call or the
// first; and its points act in every process it starts, faketime's own among them, which then
// takes the failure (or hangs on it) before the program runs.
//
// Environment:
//   VORNIK_FAULT_PROGRAM  real path of the program; any other process is left alone
//   VORNIK_FAULT_POINT    the libfiu point, e.g. posix/io/oc/open
//   VORNIK_FAULT_CALL     the call that fails, counted from 1; 0 fails none and only counts
//   VORNIK_FAULT_ERRNO    the errno that call sets
//   VORNIK_FAULT_COUNT    file that receives the number of calls seen, at exit
//
// It goes before libfiu's fiu_posix_preload.so in LD_PRELOAD: the loader runs the preloads'
// initialisers last first, and arming a point before libfiu's wrappers are set up crashes.

#include <fcntl.h>
#include <fiu-control.h>
#include <fiu.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "this_program.h"

static long wanted_call;
static long calls;
static int armed;
static int finished;  // the count is being written: calls from here on are not the program's

// libfiu's callback, with libfiu's signature.
static int decide(const char* name, int* failnum,  // NOLINT(readability-non-const-parameter)
                  void** failinfo,
                  unsigned int* flags) {  // NOLINT(readability-non-const-parameter)
  (void)name;
  (void)failnum;
  (void)failinfo;
  (void)flags;
  if (finished) return 0;
  return ++calls == wanted_call;
}

__attribute__((constructor)) static void arm(void) {
  const char* program = getenv("VORNIK_FAULT_PROGRAM");
  const char* point = getenv("VORNIK_FAULT_POINT");
  const char* call = getenv("VORNIK_FAULT_CALL");
  const char* error = getenv("VORNIK_FAULT_ERRNO");
  if (!program || !point || !call || !error || !is_program(program)) return;
  wanted_call = strtol(call, NULL, 10);
  fiu_init(0);
  // libfiu hands the errno on as the failure's information, a pointer-sized number.
  void* const errno_info = (void*)strtol(error, NULL, 10);  // NOLINT(performance-no-int-to-ptr)
  if (fiu_enable_external(point, 1, errno_info, 0, decide) == 0) armed = 1;
}

__attribute__((destructor)) static void report(void) {
  const char* path = getenv("VORNIK_FAULT_COUNT");
  if (!armed || !path) return;
  finished = 1;
  char text[32];
  const int length = snprintf(text, sizeof text, "%ld\n", calls);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, text, (size_t)length) != length) {
    // The test reads a missing or short count as a failure of its own.
  }
  close(fd);
}
