#pragma once

// What the run changes on the terminal and in the process's signal dispositions, kept where a
// signal handler can reach it, so that every way out of the run puts it back: the normal end,
// every signal whose default action ends the process (put back, then that default action), and
// SIGTSTP (put back, stopped, and set up again once it goes on).
//
// The run's settings are taken only while the process is in its terminal's foreground process
// group: a background job changes no setting, and asks again at every SIGCONT, and, as a shell
// brings a job that is running to the foreground without one, whenever it would draw or has
// slept.

#include <signal.h>

namespace vornik::platform::posix::terminal_state {

// Holds signals for its life, then puts the mask back as it was: every signal, so that a change
// to the state the handlers read is made whole before one can look, or one signal.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigfillset(&held);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  explicit SignalsHeld(int signal) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // The mask as it was, for a wait that lets the held signals in (pselect).
  const sigset_t& before() const noexcept { return before_; }

 private:
  sigset_t before_{};
};

// Whether standard input is a terminal; asked once.
bool input_is_terminal();
// Whether the process is in the foreground of standard input's terminal now: a job can be sent
// to the background and brought back while it runs.
bool input_in_foreground();
// Drops the keys typed so far, only while the process is in the foreground.
void discard_typed_keys();
// How many times the process has been continued (SIGCONT) during the run.
int continue_count();
// How many times the terminal's window has changed its size (SIGWINCH) during the run.
int resize_count();
// Whether the process is in the foreground of the terminal of fd, which shares the terminal of
// the run's settings: asked of the terminal only when the run's settings are not on it (while
// they are, the process is in front, as only a stop takes it away). Found in front, the run takes
// its settings, which a job brought to the foreground while it ran has not had.
bool in_front_of(int fd);
// The same for the terminal of the run's settings, once a sleep is over.
void take_settings_if_in_front();

// For the run: SIGINT and SIGQUIT ignored, so that a break key never ends it, and SIGXFSZ, so
// that a write past a file-size limit fails as a full disk; the restoring handlers in, on an
// alternate stack, when there is a display (a run with none leaves nothing on a terminal that a
// signal could have to put back, and installing them would only slow its start); and, when
// standard output is a terminal, echo and the signal keys off on it (on standard input's
// terminal when that is one too), so that keys typed during the run neither interrupt it nor
// disturb the display. When standard output is not a terminal, a pager may own the keyboard,
// and the settings are left alone.
void enter_run_settings(bool output_is_terminal, bool display_present);
// For reading one key: non-canonical, one byte at a time, no flow-control keys.
void enter_key_settings();
void leave_key_settings();

// SIGPIPE ignored from the first write to a pipe on, so that a closed pipe is a write failure.
void ignore_sigpipe();

// The display is written with autowrap off inside a batch; while such a batch is being written,
// a handler switches autowrap back on before the process goes, when the display takes it at once.
void display_batch_begins(int fd);
void display_batch_ends();

// Where the display's cursor was left after text on its line (the key prompt), a handler that
// stops or ends the process ends that line first, when the process is in front, so that a
// shell's notice starts on a line of its own; -1 when the cursor stands at a line's start.
void line_left_open(int fd);
// Whether a stop ended the open line since the last call: the run's own line end for it has
// then been written.
bool line_ended_by_stop();

// Puts back the terminal settings and every disposition the run changed.
void restore();

}  // namespace vornik::platform::posix::terminal_state
