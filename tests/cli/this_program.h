/* For the preloaded test libraries: whether the process they are loaded into is the program
 * under test, so that a wrapper started in between (faketime's) is left alone. */
#ifndef VORNIK_TESTS_THIS_PROGRAM_H
#define VORNIK_TESTS_THIS_PROGRAM_H

#include <string.h>
#include <unistd.h>

static int is_program(const char* path) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n < 0) return 0;
  self[n] = '\0';
  return strcmp(self, path) == 0;
}

#endif
