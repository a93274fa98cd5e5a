#include "terminal_state.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "ecma48.hpp"
#include "write_all.hpp"

namespace vornik::platform::posix::terminal_state {
namespace {

// What the terminal is to hold for the run.
constexpr std::sig_atomic_t as_found = 0;
constexpr std::sig_atomic_t run_settings = 1;
constexpr std::sig_atomic_t key_settings = 2;

// Everything here is read by the signal handlers, so it is plain static storage. The main code
// changes it only with every signal blocked, and every handler runs with every signal blocked,
// so neither ever sees the other half-way through a change.
volatile std::sig_atomic_t input_tty = -1;    // -1 not asked yet; whether standard input is one
volatile std::sig_atomic_t settings_fd = -1;  // the terminal the run changes, -1 none
volatile std::sig_atomic_t wanted = as_found;
volatile std::sig_atomic_t applied = 0;        // the terminal holds the run's changes
volatile std::sig_atomic_t batch_fd = -1;      // the display fd while a batch is being written
volatile std::sig_atomic_t continues = 0;      // SIGCONTs handled, counting on
volatile std::sig_atomic_t resizes = 0;        // SIGWINCHes handled, counting on
volatile std::sig_atomic_t open_line_fd = -1;  // the display, while its cursor is after text
volatile std::sig_atomic_t stop_ended_line = 0;
// Only the flags the run cleared are put back, on the settings as they are then, so that a
// change another program sharing the terminal made meanwhile stays. Setting a flag again is
// the same however often it is done, so a handler that comes in the middle of a change does no
// harm either.
tcflag_t cleared_local = 0;
tcflag_t cleared_input = 0;
bool timing_set = false;
cc_t found_min = 0;
cc_t found_time = 0;

// Default action: ends the process. SIGKILL cannot be caught; SIGINT and SIGQUIT are the break
// keys' and are ignored, as are SIGPIPE and SIGXFSZ, which turn a failing write into an error.
// SIGABRT is where std::terminate ends. The real-time signals are added at run time.
constexpr int ending_signals[] = {
    SIGHUP,    SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef __linux__
    SIGSTKFLT, SIGPOLL, SIGPWR,  // SIGPOLL is SIGIO, which ends the process only here
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
constexpr int ignored_signals[] = {SIGINT, SIGQUIT, SIGXFSZ};

// What a signal's action was before the run changed it, to be put back at the end.
struct Found {
  int signal_number;
  struct sigaction action;
};

// The break keys' and SIGXFSZ's, changed on every run, and SIGPIPE's, changed once output goes
// to a pipe.
Found found_ignored[std::size(ignored_signals) + 1];
int ignored_count = 0;
bool sigpipe_ignored = false;

// The restoring handlers' records and their alternate stack (large enough for the handlers,
// which call the C library's thinnest functions only), with the program, so that no run can go
// on without them. All zero, they cost no page until a run with a display installs them.
constexpr int most_handled = 128;
struct Handled {
  int count = 0;
  Found found[most_handled];
  alignas(16) char stack[65536];
};
Handled handled;
stack_t old_stack{};
bool stack_set = false;
bool entered = false;

// A background job that changed a terminal setting would be stopped by SIGTTOU, and would take
// the terminal from the job in front; so only a process in the foreground changes anything.
bool in_foreground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group > 0 && group == getpgrp();
}

// Async-signal-safe (tcgetpgrp, tcgetattr, tcsetattr): the terminal to the target, from the
// settings as they are now.
void apply_settings(std::sig_atomic_t target) {
  const int fd = settings_fd;
  if (fd < 0 || (target == as_found && applied == 0) || !in_foreground(fd)) return;
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  if (applied != 0) {
    settings.c_lflag |= cleared_local;
    settings.c_iflag |= cleared_input;
    if (timing_set) {
      settings.c_cc[VMIN] = found_min;
      settings.c_cc[VTIME] = found_time;
    }
  }
  tcflag_t local = 0;
  tcflag_t input = 0;
  if (target != as_found) local = ISIG | ECHO | ECHONL;
  if (target == key_settings) {
    local |= ICANON;
    input = IXON;
  }
  cleared_local = settings.c_lflag & local;
  cleared_input = settings.c_iflag & input;
  settings.c_lflag &= ~local;
  settings.c_iflag &= ~input;
  timing_set = target == key_settings;
  if (timing_set) {
    found_min = settings.c_cc[VMIN];
    found_time = settings.c_cc[VTIME];
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
  }
  applied = target != as_found ? 1 : 0;
  while (tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

// The settings first, as they matter more: the autowrap bytes and the line end go only if the
// display takes them at once, as a display stopped by Ctrl-S would hold the process up for good.
// The line end goes only from the foreground, where the shell writes its notice next; it tells
// whether it went.
bool put_back_for_signal() {
  apply_settings(as_found);
  const int fd = batch_fd;
  if (fd >= 0) static_cast<void>(write_all(fd, ecma48::autowrap_on, Waiting::never));
  const int line_fd = open_line_fd;
  if (line_fd < 0 || !in_foreground(line_fd)) return false;
  open_line_fd = -1;
  return write_all(line_fd, "\r\n", Waiting::never);
}

void set_up_again_for_signal() {
  const int fd = batch_fd;
  if (fd >= 0) static_cast<void>(write_all(fd, ecma48::autowrap_off, Waiting::never));
  apply_settings(wanted);
}

void set_action(int signal_number, void (*handler)(int), struct sigaction* old = nullptr) {
  struct sigaction action = {};
  // No handler interrupts another, nor the main code's changes (see SignalsHeld).
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART | (handler == SIG_IGN || handler == SIG_DFL ? 0 : SA_ONSTACK);
  action.sa_handler = handler;
  sigaction(signal_number, &action, old);
}

void unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// The default action, with the status and any core dump it gives.
extern "C" void on_ending_signal(int signal_number) {
  static_cast<void>(put_back_for_signal());
  set_action(signal_number, SIG_DFL);
  unblock(signal_number);
  raise(signal_number);
}

// Whoever had the terminal while the run stood still may have written on it and moved its
// cursor, so the count tells the display that its positions are no longer known.
extern "C" void on_continue(int) {
  const int saved_errno = errno;
  continues = continues + 1;
  set_up_again_for_signal();
  errno = saved_errno;
}

// Only counted: the display learns of it when it next draws, and then goes on in order from
// where its cursor stands, as the terminal may have moved the lines under it.
extern "C" void on_resize(int) {
  resizes = resizes + 1;
}

extern "C" void on_stop(int signal_number) {
  const int saved_errno = errno;
  if (put_back_for_signal()) stop_ended_line = 1;
  set_action(signal_number, SIG_DFL);
  unblock(signal_number);
  raise(signal_number);
  // Continued, or never stopped: in an orphaned process group (a session whose leader keeps no
  // job control) the kernel discards the stop, and no SIGCONT comes to set the run up again.
  set_action(signal_number, on_stop);
  set_up_again_for_signal();
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int), Found* found, int& count, int room) {
  if (count == room) return;
  Found& record = found[count];
  set_action(signal_number, handler, &record.action);
  // A signal the process was started to ignore (nohup, trap '') stays ignored.
  if (record.action.sa_handler == SIG_IGN) {
    if (handler != SIG_IGN) sigaction(signal_number, &record.action, nullptr);
    return;
  }
  record.signal_number = signal_number;
  ++count;
}

void ignore(int signal_number) {
  install(signal_number, SIG_IGN, found_ignored, ignored_count,
          static_cast<int>(std::size(found_ignored)));
}

void install_handlers() {
  const auto on = [](int signal_number, void (*handler)(int)) {
    install(signal_number, handler, handled.found, handled.count, most_handled);
  };
  stack_t stack{};
  stack.ss_sp = handled.stack;
  stack.ss_size = sizeof handled.stack;
  // On the alternate stack, a handler runs also when the stack has overflowed.
  stack_set = sigaltstack(&stack, &old_stack) == 0;
  for (const int signal_number : ending_signals) on(signal_number, on_ending_signal);
#ifdef SIGRTMIN
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    on(signal_number, on_ending_signal);
  }
#endif
  on(SIGTSTP, on_stop);
  on(SIGCONT, on_continue);
  on(SIGWINCH, on_resize);
}

// In the reverse order, so that a signal installed twice ends as it was found.
void put_back(const Found* found, int& count) {
  while (count > 0) {
    --count;
    sigaction(found[count].signal_number, &found[count].action, nullptr);
  }
}

void ask_input() {
  if (input_tty >= 0) return;
  termios settings{};
  input_tty = tcgetattr(STDIN_FILENO, &settings) == 0 ? 1 : 0;
}

}  // namespace

bool input_is_terminal() {
  ask_input();
  return input_tty == 1;
}

bool input_in_foreground() {
  return input_is_terminal() && in_foreground(STDIN_FILENO);
}

// With every signal held, the run cannot be stopped and sent to the background between the
// question and the flush, which from the background would flush the keys of the job in front.
void discard_typed_keys() {
  if (!input_is_terminal()) return;
  const SignalsHeld held;
  if (!in_foreground(STDIN_FILENO)) return;
  while (tcflush(STDIN_FILENO, TCIFLUSH) != 0 && errno == EINTR) {
  }
}

int continue_count() {
  return continues;
}

int resize_count() {
  return resizes;
}

bool in_front_of(int fd) {
  if (applied != 0) return true;
  const SignalsHeld held;
  if (!in_foreground(fd)) return false;
  if (wanted != as_found) apply_settings(wanted);
  return true;
}

void take_settings_if_in_front() {
  if (settings_fd < 0 || applied != 0 || wanted == as_found) return;
  const SignalsHeld held;
  apply_settings(wanted);
}

void enter_run_settings(bool output_is_terminal, bool display_present) {
  if (entered) return;
  entered = true;
  ask_input();
  for (const int signal_number : ignored_signals) ignore(signal_number);
  if (!display_present) return;
  const SignalsHeld held;
  install_handlers();
  if (output_is_terminal) settings_fd = input_tty == 1 ? STDIN_FILENO : STDOUT_FILENO;
  wanted = run_settings;
  apply_settings(run_settings);
}

void enter_key_settings() {
  if (settings_fd != STDIN_FILENO) return;
  const SignalsHeld held;
  wanted = key_settings;
  apply_settings(key_settings);
}

void leave_key_settings() {
  if (wanted != key_settings) return;
  const SignalsHeld held;
  wanted = run_settings;
  apply_settings(run_settings);
}

void ignore_sigpipe() {
  if (sigpipe_ignored) return;
  ignore(SIGPIPE);
  sigpipe_ignored = true;
}

void display_batch_begins(int fd) {
  batch_fd = fd;
}

void display_batch_ends() {
  batch_fd = -1;
}

// One store, which a handler sees whole either way.
void line_left_open(int fd) {
  open_line_fd = fd;
}

bool line_ended_by_stop() {
  if (stop_ended_line == 0) return false;
  const SignalsHeld held;
  stop_ended_line = 0;
  return true;
}

void restore() {
  if (settings_fd >= 0) {
    const SignalsHeld held;
    wanted = as_found;
    apply_settings(as_found);
  }
  put_back(handled.found, handled.count);
  put_back(found_ignored, ignored_count);
  if (stack_set) {
    sigaltstack(&old_stack, nullptr);
    stack_set = false;
  }
  sigpipe_ignored = false;
  settings_fd = -1;
  open_line_fd = -1;
  entered = false;
}

}  // namespace vornik::platform::posix::terminal_state
