/* The floor for the whole-process benchmark: the work of a run without a switch, of a sign-in and
 * of a sign-out with a small log, written plainly in C on the C library, built with the release
 * flags and linked dynamically, as the program is. Nothing is left out that such a run needs:
 * the screen is cleared where there is one, the banner and the report reach standard output
 * before any file work that follows them, the clock is read once as local time, each file is
 * locked as the program locks it, and a file written is synced at its close as the program syncs
 * it. Only the checks that a normal run never meets are left out,
 * so the program cannot start faster than this.
 *
 * Usage: floor [/i | /o]   (the last two characters of the first argument, as with the program)
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char banner[] =
    "\r\n"
    "VORNIK v1.1 - Period-of-use logger. (C) 1991 A. Marek\r\n"
    "\r\n"
    "Carried by Lantern BBS 555-0143 Ashbourne\r\n"
    "\r\n";

/* Normal rendition, cursor home, erase to the end of the display. */
static const char clear_screen[] = "\x1b[m\x1b[H\x1b[J";

static void fail(const char* what) {
  perror(what);
  exit(1);
}

static void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write");
    }
    data += n;
    size -= (size_t)n;
  }
}

/* The whole file, as the program locks it; a file system without locks is used without one. */
static void lock_whole(int fd, short type) {
  struct flock lock = {.l_type = type, .l_whence = SEEK_SET, .l_start = 0, .l_len = 0};
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return;
    fail("lock");
  }
}

/* Opens the file for writing, creating it when it does not exist; created tells which. */
static int open_for_writing(const char* name, int access, int* created) {
  int fd;
  do fd = open(name, access | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  *created = 0;
  if (fd >= 0 || errno != ENOENT) return fd;
  *created = 1;
  do fd = open(name, access | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

/* The file's bytes and length on the disk, and the new name's entry when the file was created;
 * a file system that cannot sync is used without. */
static void sync_file(int fd, int created) {
  while (fdatasync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ENOTSUP) break;
    fail("fdatasync");
  }
  if (!created) return;
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) fail("open .");
  while (fsync(dir) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ENOTSUP) break;
    fail("fsync");
  }
  close(dir);
}

/* The display is standard output when that is a terminal, else the controlling terminal. */
static void show_banner(void) {
  if (isatty(STDOUT_FILENO)) {
    write_all(STDOUT_FILENO, clear_screen, sizeof clear_screen - 1);
  } else {
    int tty;
    do tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    while (tty < 0 && errno == EINTR);
    if (tty >= 0) {
      fcntl(tty, F_SETFL, 0);
      write_all(tty, clear_screen, sizeof clear_screen - 1);
      close(tty);
    }
  }
  write_all(STDOUT_FILENO, banner, sizeof banner - 1);
}

static void sign_in(float minutes, const char* time_text) {
  char record[64];
  const int size = snprintf(record, sizeof record, "% .7G\r\n%s\r\n", minutes, time_text);
  /* No truncation at the open: the record is written over and cut at the end. */
  int created;
  const int fd = open_for_writing("VORNIKIN.DAT", O_WRONLY, &created);
  if (fd < 0) fail("VORNIKIN.DAT");
  lock_whole(fd, F_WRLCK);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail("VORNIKIN.DAT");
  if (pwrite(fd, record, (size_t)size, 0) != size) fail("pwrite");
  if (st.st_size > size && ftruncate(fd, size) != 0) fail("ftruncate");
  sync_file(fd, created);
  if (close(fd) != 0) fail("close");
}

static const char* skip_blanks(const char* p, const char* end) {
  while (p < end && *p == ' ') ++p;
  return p;
}

static void sign_out(float minutes, const char* time_text) {
  char record[512];
  const int fd = open("VORNIKIN.DAT", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail("VORNIKIN.DAT");
  lock_whole(fd, F_RDLCK);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail("VORNIKIN.DAT");
  const size_t want = st.st_size < (off_t)sizeof record ? (size_t)st.st_size : sizeof record - 1;
  ssize_t got;
  do got = read(fd, record, want);
  while (got < 0 && errno == EINTR);
  if (got < 0) fail("read");
  close(fd);
  record[got] = '\0';
  const char* const end = record + got;
  char* after_number;
  const float signed_in = (float)strtod(record, &after_number);
  const char* p = after_number;
  while (p < end && *p != ',' && *p != '\r' && *p != '\n') ++p;
  if (p < end && *p == ',') ++p;
  while (p < end && (*p == '\r' || *p == '\n')) ++p;
  /* The time text: a field ends at a comma or a line end, without the blanks around it. */
  p = skip_blanks(p, end);
  const char* field_end = p;
  while (field_end < end && *field_end != ',' && *field_end != '\r' && *field_end != '\n' &&
         *field_end != 26)
    ++field_end;
  while (field_end > p && field_end[-1] == ' ') --field_end;

  char elapsed[32];
  snprintf(elapsed, sizeof elapsed, "% .7G", minutes - signed_in);
  char shown[128];
  const int line_size =
      snprintf(shown, sizeof shown, "\r\nIn > %.*s  Out > %s  Elapsed (min.) > %s\r\n",
               (int)(field_end - p), p, time_text, elapsed);
  if (line_size < 0 || (size_t)line_size >= sizeof shown) fail("report");
  write_all(STDOUT_FILENO, shown, (size_t)line_size);

  /* The log gets the line without the empty line before it, over an end mark near its end. */
  const char* const line = shown + 2;
  const size_t size = (size_t)line_size - 2;
  int created;
  const int log = open_for_writing("VORNIK.LOG", O_RDWR, &created);
  if (log < 0) fail("VORNIK.LOG");
  lock_whole(log, F_WRLCK);
  if (fstat(log, &st) != 0 || !S_ISREG(st.st_mode)) fail("VORNIK.LOG");
  off_t at = st.st_size;
  if (at > 0) {
    char tail[128];
    const size_t n = at < (off_t)sizeof tail ? (size_t)at : sizeof tail;
    ssize_t read_back;
    do read_back = pread(log, tail, n, at - (off_t)n);
    while (read_back < 0 && errno == EINTR);
    if (read_back < 0) fail("pread");
    const char* mark = memchr(tail, 26, (size_t)read_back);
    if (mark != NULL) at = at - (off_t)n + (mark - tail);
  }
  if (pwrite(log, line, size, at) != (ssize_t)size) fail("pwrite");
  sync_file(log, created);
  if (close(log) != 0) fail("close");
}

int main(int argc, char** argv) {
  show_banner();

  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tzset();
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  int hours = local.tm_hour, mins = local.tm_min, secs = local.tm_sec;
  if (now.tv_nsec / 10000000 >= 50 && ++secs == 60) {
    secs = 0;
    if (++mins == 60) {
      mins = 0;
      ++hours;
    }
  }
  char time_text[16];
  snprintf(time_text, sizeof time_text, "%02d:%02d:%02d", hours, mins, secs);
  const float minutes = (float)(hours * 60.0 + mins + secs / 60.0);

  char switch_text[3] = "";
  if (argc > 1) {
    const size_t n = strlen(argv[1]);
    const char* last = argv[1] + (n < 2 ? 0 : n - 2);
    for (size_t i = 0; last[i] != '\0'; ++i)
      switch_text[i] = last[i] >= 'A' && last[i] <= 'Z' ? (char)(last[i] - 'A' + 'a') : last[i];
  }
  if (strcmp(switch_text, "/i") == 0) sign_in(minutes, time_text);
  if (strcmp(switch_text, "/o") == 0) sign_out(minutes, time_text);
  return 0;
}
