// Preloaded into the program under test: overflows the stack at the program's first wait for or
// read of standard input, which is the key prompt's, as a defect deep in a call would; the
// program then gets SIGSEGV with no stack left to run a handler on. Every other read and wait
// passes to the C library.
//
// Environment:
//   VORNIK_FAULT_PROGRAM  real path of the program; any other process is left alone

#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): for RTLD_NEXT
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/select.h>
#include <unistd.h>

#include "this_program.h"

typedef ssize_t read_function(int, void*, size_t);
typedef int pselect_function(int, fd_set*, fd_set*, fd_set*, const struct timespec*,
                             const sigset_t*);

static int armed;
// Always 1; read through a volatile, so that the compiler sees no endless recursion to drop.
static volatile int bottomless = 1;

__attribute__((constructor)) static void arm(void) {
  const char* program = getenv("VORNIK_FAULT_PROGRAM");
  armed = program && is_program(program);
}

// A frame of a page each, kept by its use after the call.
static int deeper(volatile const char* above) {
  volatile char frame[4096];
  frame[0] = above[0];
  if (!bottomless) return frame[0];
  return deeper(frame) + frame[sizeof frame - 1];
}

ssize_t read(int fd, void* buf, size_t nbytes) {
  if (armed && fd == STDIN_FILENO) {
    const volatile char start = 0;
    return deeper(&start);
  }
  static read_function* next;
  if (!next) next = (read_function*)dlsym(RTLD_NEXT, "read");
  return next(fd, buf, nbytes);
}

int pselect(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
            const struct timespec* timeout, const sigset_t* sigmask) {
  if (armed && readfds && nfds > STDIN_FILENO && FD_ISSET(STDIN_FILENO, readfds)) {
    const volatile char start = 0;
    return deeper(&start);
  }
  static pselect_function* next;
  if (!next) next = (pselect_function*)dlsym(RTLD_NEXT, "pselect");
  return next(nfds, readfds, writefds, exceptfds, timeout, sigmask);
}
