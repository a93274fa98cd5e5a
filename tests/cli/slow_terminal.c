// Preloaded into the program under test: a terminal that takes a large write slowly, in small
// pieces, as a slow line or a busy terminal emulator does, so that a signal can come while a
// drawing batch is being written and the terminal still takes output. A sleep cut short by a
// signal ends the write with what went so far, as the kernel's own write does. Small writes,
// such as a signal handler's, pass to the C library at once.
//
// Environment:
//   VORNIK_FAULT_PROGRAM  real path of the program; any other process is left alone
//   VORNIK_SLOW_STARTED   a file made when the first large write begins, so that a test can wait
//                         for that moment instead of guessing it

#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): for RTLD_NEXT
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "this_program.h"

typedef ssize_t write_function(int, const void*, size_t);

enum { piece = 256, large = 4096 };

static int armed;

__attribute__((constructor)) static void arm(void) {
  const char* program = getenv("VORNIK_FAULT_PROGRAM");
  armed = program && is_program(program);
}

ssize_t write(int fd, const void* buf, size_t n) {
  static write_function* next;
  if (!next) next = (write_function*)dlsym(RTLD_NEXT, "write");
  if (!armed || n < large || !isatty(fd)) return next(fd, buf, n);
  static int told;
  const char* started = getenv("VORNIK_SLOW_STARTED");
  if (!told && started) {
    told = 1;
    const int mark = open(started, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (mark >= 0) close(mark);
  }
  const char* bytes = buf;
  size_t done = 0;
  while (done < n) {
    const struct timespec pause = {0, 5000000L};  // 5 ms
    if (nanosleep(&pause, NULL) != 0) {
      if (done > 0) return (ssize_t)done;
      errno = EINTR;
      return -1;
    }
    const size_t size = n - done < piece ? n - done : piece;
    const ssize_t put = next(fd, bytes + done, size);
    if (put < 0) return done > 0 ? (ssize_t)done : put;
    done += (size_t)put;
  }
  return (ssize_t)done;
}
