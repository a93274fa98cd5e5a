// Preloaded into the program under test: refuses fcntl's lock requests with a chosen errno, as a
// file system without locks or another holder of the lock would. libfiu has no fcntl point.
// Every other fcntl call, and unlocking, passes to the C library.
//
// Environment:
//   VORNIK_FAULT_PROGRAM  real path of the program; any other process is left alone
//   VORNIK_LOCK_ERRNO     the errno of a refused request
//   VORNIK_LOCK_TYPE      r or w: refuse only shared or only exclusive requests (else both)
//   VORNIK_LOCK_TIMES     refuse this many requests, then pass the rest (0 or unset: all)
//   VORNIK_LOCK_KIND      ofd or classic: refuse only open file description locks or only
//                         classic ones (else both); the other kind is counted and passed
//   VORNIK_LOCK_LOG       file that receives, at exit, "shared S exclusive E refused R": the
//                         lock requests seen and how many of them were refused

#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): for RTLD_NEXT
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "this_program.h"

typedef int fcntl_function(int, int, ...);

static int armed;
static int refused_errno;
static int refused_type = -1;  // F_RDLCK or F_WRLCK; -1 for both
static int refused_kind = -1;  // 1 for open file description locks, 0 for classic; -1 for both
static long refuse_times;
static long shared_requests;
static long exclusive_requests;
static long refused;

__attribute__((constructor)) static void arm(void) {
  const char* program = getenv("VORNIK_FAULT_PROGRAM");
  const char* error = getenv("VORNIK_LOCK_ERRNO");
  if (!program || !error || !is_program(program)) return;
  refused_errno = (int)strtol(error, NULL, 10);
  const char* type = getenv("VORNIK_LOCK_TYPE");
  if (type && strcmp(type, "r") == 0) refused_type = F_RDLCK;
  if (type && strcmp(type, "w") == 0) refused_type = F_WRLCK;
  const char* kind = getenv("VORNIK_LOCK_KIND");
  if (kind && strcmp(kind, "ofd") == 0) refused_kind = 1;
  if (kind && strcmp(kind, "classic") == 0) refused_kind = 0;
  const char* times = getenv("VORNIK_LOCK_TIMES");
  refuse_times = times ? strtol(times, NULL, 10) : 0;
  armed = 1;
}

__attribute__((destructor)) static void report(void) {
  const char* path = getenv("VORNIK_LOCK_LOG");
  if (!armed || !path) return;
  FILE* log = fopen(path, "w");
  if (!log) return;
  fprintf(log, "shared %ld exclusive %ld refused %ld\n", shared_requests, exclusive_requests,
          refused);
  fclose(log);
}

static int is_ofd_request(int cmd) {
  return cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

static int is_lock_request(int cmd) {
  return is_ofd_request(cmd) || cmd == F_SETLK || cmd == F_SETLKW;
}

// Whether this request is refused; counts it.
static int refuse(int cmd, const struct flock* lock) {
  if (!armed || !is_lock_request(cmd) || !lock || lock->l_type == F_UNLCK) return 0;
  if (lock->l_type == F_RDLCK) ++shared_requests;
  if (lock->l_type == F_WRLCK) ++exclusive_requests;
  if (refused_type != -1 && lock->l_type != refused_type) return 0;
  if (refused_kind != -1 && is_ofd_request(cmd) != refused_kind) return 0;
  if (refuse_times > 0 && refused >= refuse_times) return 0;
  ++refused;
  return 1;
}

// Every fcntl command takes one argument at most, an int or a pointer; either passes as a pointer.
static int pass_or_refuse(const char* name, int fd, int cmd, void* argument) {
  if (refuse(cmd, argument)) {
    errno = refused_errno;
    return -1;
  }
  static fcntl_function* next[2];
  const int which = strcmp(name, "fcntl") == 0 ? 0 : 1;
  if (!next[which]) next[which] = (fcntl_function*)dlsym(RTLD_NEXT, name);
  return next[which](fd, cmd, argument);
}

int fcntl(int fd, int cmd, ...) {
  va_list arguments;
  va_start(arguments, cmd);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return pass_or_refuse("fcntl", fd, cmd, argument);
}

int fcntl64(int fd, int cmd, ...) {
  va_list arguments;
  va_start(arguments, cmd);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return pass_or_refuse("fcntl64", fd, cmd, argument);
}
