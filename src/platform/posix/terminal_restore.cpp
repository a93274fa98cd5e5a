#include "platform/posix/terminal_restore.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "platform/posix/ecma48.hpp"

namespace vornik::platform::posix::terminal_restore {
namespace {

// Everything here is read by the signal handlers, so it is plain static storage; the termios
// values are written before the handlers that read them are installed.
termios saved{};  // standard input's settings as found
termios run{};
termios key{};
volatile std::sig_atomic_t input_state = -1;  // -1 not asked yet, 0 not a terminal, 1 terminal
volatile std::sig_atomic_t mode = 0;          // 0 as found, 1 run settings, 2 key settings
volatile std::sig_atomic_t batch_fd = -1;     // the display fd while a batch is being written

// The break keys' signals are ignored for the whole run, whatever standard input is. While the
// terminal has the run's settings, the signals that end or stop the process put it back first:
// SIGTERM, SIGHUP and the fatal ones (SIGABRT is where std::terminate ends) before their default
// action, SIGTSTP and SIGCONT around a stop.
constexpr int break_signals[] = {SIGINT, SIGQUIT};
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int handled_count = std::size(break_signals) + std::size(ending_signals) + 3;
int handled_signals[handled_count];
struct sigaction old_actions[handled_count];
int installed_count = 0;

struct sigaction old_pipe_action;
bool sigpipe_ignored = false;

int set_input(const termios& settings) {
  int result;
  do {
    result = tcsetattr(STDIN_FILENO, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  return result;
}

void write_bytes(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: write, tcsetattr and nothing else.
void put_back_for_signal() {
  const int fd = batch_fd;
  if (fd >= 0) write_bytes(fd, ecma48::autowrap_on.data(), ecma48::autowrap_on.size());
  if (mode != 0) set_input(saved);
}

void set_up_again_for_signal() {
  const int fd = batch_fd;
  if (fd >= 0) write_bytes(fd, ecma48::autowrap_off.data(), ecma48::autowrap_off.size());
  if (mode == 1) set_input(run);
  if (mode == 2) set_input(key);
}

void unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

extern "C" void on_fatal_signal(int signal_number) {
  put_back_for_signal();
  std::signal(signal_number, SIG_DFL);
  unblock(signal_number);
  std::raise(signal_number);
}

extern "C" void on_continue(int) {
  const int saved_errno = errno;
  set_up_again_for_signal();
  errno = saved_errno;
}

extern "C" void on_stop(int) {
  const int saved_errno = errno;
  put_back_for_signal();
  std::signal(SIGTSTP, SIG_DFL);
  unblock(SIGTSTP);
  std::raise(SIGTSTP);
  // Continued: SIGCONT's handler has set the terminal up again.
  struct sigaction action {};
  action.sa_handler = on_stop;
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = handler;
  struct sigaction& old = old_actions[installed_count];
  sigaction(signal_number, &action, &old);
  // A signal the process was started to ignore (nohup) stays ignored.
  if (old.sa_handler == SIG_IGN && handler != SIG_IGN) sigaction(signal_number, &old, nullptr);
  handled_signals[installed_count++] = signal_number;
}

void install_handlers(bool terminal) {
  for (const int signal_number : break_signals) install(signal_number, SIG_IGN);
  // A write past the file-size limit then fails with EFBIG, which takes back the torn output.
  install(SIGXFSZ, SIG_IGN);
  if (!terminal) return;
  for (const int signal_number : ending_signals) install(signal_number, on_fatal_signal);
  install(SIGTSTP, on_stop);
  install(SIGCONT, on_continue);
}

}  // namespace

bool input_is_terminal() {
  if (input_state < 0) {
    input_state = tcgetattr(STDIN_FILENO, &saved) == 0 ? 1 : 0;
  }
  return input_state == 1;
}

void enter_run_settings() {
  if (installed_count > 0) return;
  if (!input_is_terminal()) {
    install_handlers(false);
    return;
  }
  run = saved;
  run.c_lflag &= ~static_cast<tcflag_t>(ISIG | ECHO | ECHONL);
  key = run;
  key.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  key.c_iflag &= ~static_cast<tcflag_t>(IXON);
  key.c_cc[VMIN] = 1;
  key.c_cc[VTIME] = 0;
  install_handlers(true);
  mode = 1;  // before the change, so that a handler never misses it
  set_input(run);
}

void enter_key_settings() {
  if (mode == 0) return;
  mode = 2;
  set_input(key);
}

void leave_key_settings() {
  if (mode != 2) return;
  set_input(run);
  mode = 1;
}

void ignore_sigpipe() {
  if (sigpipe_ignored) return;
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, &old_pipe_action);
  sigpipe_ignored = true;
}

void display_batch_begins(int fd) {
  batch_fd = fd;
}

void display_batch_ends() {
  batch_fd = -1;
}

void restore() {
  if (mode != 0) {
    set_input(saved);
    mode = 0;
  }
  // In the reverse order, so that a signal installed twice ends as it was found.
  while (installed_count > 0) {
    --installed_count;
    sigaction(handled_signals[installed_count], &old_actions[installed_count], nullptr);
  }
  if (sigpipe_ignored) {
    sigaction(SIGPIPE, &old_pipe_action, nullptr);
    sigpipe_ignored = false;
  }
}

}  // namespace vornik::platform::posix::terminal_restore
